// pmf-inspect-0.10 run as a program over the registry of the test module: the list of
// everything, one factory, one plug-in, and names it does not know.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pmf::test::ProgramRun;
using testing::HasSubstr;

// Runs the inspect program as a child process for each query and compares its exit status and its
// two output streams with expected text. Every test goes through this helper, which puts the
// program's path before the arguments and hands on any changes to the environment. Long
// descriptions are checked by fragments, so unrelated lines may change freely, while short answers
// such as the refusal and the version are compared whole. With no arguments the program lists
// everything; with a name it describes that factory, plug-in or other feature.
ProgramRun inspect(std::vector<std::string> args, const pmf::test::EnvChanges &env = {}) {
  args.insert(args.begin(), PMF_TEST_INSPECT);
  return pmf::test::run_program(args, env);
}

TEST(InspectTest, ListsEveryFactoryOfEveryPlugin) {
  ProgramRun run = inspect({});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Each text ends in a newline, so a description with anything after it would not match. The
  // order of the lines is left open.
  for (const char *line :
       {"teststream:  testfilter: Test filter\n", "teststream:  checksink: Test sink\n",
        "teststream:  testsrc: Test source\n", "teststream:  testtee: Test tee\n"})
    EXPECT_THAT(run.out, HasSubstr(line));
  // The leading newline requires the total to start a line of its own; the number is not checked.
  EXPECT_THAT(run.out, HasSubstr("\nTotal count: "));
}

struct FactoryCase {
  const char *name;
  std::vector<const char *> texts;  // each in the description
};

// Found by GoogleTest through the parameter's namespace, so that a failure shows the case's name
// rather than the bytes of the struct.
void PrintTo(const FactoryCase &c, std::ostream *os) {
  *os << c.name;
}

class InspectFactoryTest : public testing::TestWithParam<FactoryCase> {};

// The texts are looked for one by one, so their order in a case does not matter, but spaces, tabs
// and line breaks inside each of them do.
TEST_P(InspectFactoryTest, DescribesTheFactoryAndAnElementOfIt) {
  ProgramRun run = inspect({GetParam().name});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  for (const char *text : GetParam().texts) {
    EXPECT_THAT(run.out, HasSubstr(text));
  }
}

// The first case goes through nearly all sections of a description; the other two hold only what
// differs for a sink and for a pad made on request. The default name "testsrc0" is that of an
// instance, so it shows that an element was really made.
INSTANTIATE_TEST_SUITE_P(
    Factories, InspectFactoryTest,
    testing::Values(
        FactoryCase{
            "testsrc",
            {"Factory Details:\n  Long name:\tTest source\n  Class:\tSource/Test\n",
             "  Rank:\t\tnone (0)\n", "Plugin Details:\n  Name                 teststream\n",
             "  Version              0.10.35.1\n",
             "GObject\n +----GInitiallyUnowned\n       +----PmfObject\n"
             "             +----PmfElement\n",
             "Pad Templates:\n  SRC template: 'src'\n    Availability: Always\n"
             "    Capabilities:\n      ANY\n",
             "Element Flags:\n  this element is a source\n", "Clocking Interaction:\n  none\n",
             "Indexing capabilities:\n  element cannot do indexing\n",
             "URI handling capabilities:\n  Element has no URI handling capabilities.\n",
             "Pads:\n  SRC: 'src'\n    Pad Template: 'src'\n",
             "  num-buffers         : Buffers to send (-1: without end)\n"
             "                        flags: readable, writable\n"
             "                        Integer. Range: -1 - 2147483647 Default: 10\n",
             "                        Unsigned Integer. Range: 1 - 4294967295 Default: 100\n",
             "  is-live             : Produce only in PLAYING\n"
             "                        flags: readable, writable\n"
             "                        Boolean. Default: false\n",
             "  name                : ", "                        String. Default: \"testsrc0\"\n",
             "Element Signals:\n  \"pad-added\" :  void user_function (PmfTestSrc* object,\n"}},
        FactoryCase{"checksink",
                    {"Element Flags:\n  this element is a sink\n", "SINK template: 'sink'\n",
                     "Pads:\n  SINK: 'sink'\n"}},
        FactoryCase{"testtee", {"  SRC template: 'src%d'\n    Availability: On request\n"}}),
    pmf::test::CaseName());

TEST(InspectTest, DescribesAPluginWithItsFeatures) {
  ProgramRun run = inspect({"teststream"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Plugin Details:\n  Name                 teststream\n"));
  EXPECT_THAT(run.out, HasSubstr("  Source release date  2012-01-13T18:59Z\n"));
  // One string over two lines also fixes their order: checksink comes directly before testfilter.
  EXPECT_THAT(run.out, HasSubstr("  checksink: Test sink\n  testfilter: Test filter\n"));
  EXPECT_THAT(run.out, HasSubstr("\n  4 features:\n  +-- 4 elements\n"));
}

TEST(InspectTest, DescribesTypeFindersAndIndexKinds) {
  // Points the program at another plug-in directory with a registry of its own, so these features
  // come from there and not from the module used by the other tests. Each run below needs the same
  // changes.
  const pmf::test::EnvChanges env{{"PMF_PLUGIN_PATH", PMF_TEST_FEATURES_DIR},
                                  {"PMF_REGISTRY", PMF_TEST_FEATURES_REGISTRY}};
  ProgramRun run = inspect({}, env);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("testfeatures:  test-module-finder: tmod\n"
                                 "testfeatures:  test-module-index: An index for tests\n"));

  // A feature that is no element factory is found by its name too, and its description includes
  // the plug-in it comes from.
  run = inspect({"test-module-finder"}, env);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("  Rank                 primary (256)\n"
                                 "  Type                 type finder\n"
                                 "  Extensions           tmod\n"
                                 "  Caps:\n    application/x-test-module\n"));
  EXPECT_THAT(run.out, HasSubstr("Plugin Details:\n  Name                 testfeatures\n"));

  run = inspect({"test-module-index"}, env);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("  Type                 index\n"
                                 "  Description          An index for tests\n"));
}

TEST(InspectTest, RefusesNamesItDoesNotKnow) {
  ProgramRun run = inspect({"nosuchthing"});
  EXPECT_EQ(run.exit_status, 1);
  // Compared whole, so the message must be all there is on the standard error, and the standard
  // output must stay empty.
  EXPECT_EQ(run.err, "No such element or plugin 'nosuchthing'\n");
  EXPECT_EQ(run.out, "");
}

TEST(InspectTest, PrintsItsVersion) {
  ProgramRun run = inspect({"--version"});
  EXPECT_EQ(run.exit_status, 0);
  // Comparing the whole list of lines also rules out additional ones.
  EXPECT_EQ(pmf::test::lines_of(run.out),
            (std::vector<std::string>{"pmf-inspect-0.10 version 0.10.35", "Plumora 0.10.35",
                                      "http://plumora.invalid/"}));
}

}  // namespace
