// pmf-xmlinspect-0.10 run as a program: the records of one factory and of the whole registry,
// read back with an XML parser, factories that make no element, and names it does not know.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_locale.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_session_bus.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pmf::test::ProgramRun;
using testing::HasSubstr;
using testing::Not;

// An array and not a pointer, because parse_records takes its length with sizeof, which counts the
// terminating NUL as well. The newline belongs to it, so what follows the constant in the output
// starts at the beginning of a line.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

// Runs the program once with the given arguments and returns its exit status and both output
// streams. Arguments and environment are taken by value, so what is added here stays out of the
// caller's own copies, such as the env that one test uses for two runs.
ProgramRun xmlinspect(std::vector<std::string> args, pmf::test::EnvChanges env = {}) {
  args.insert(args.begin(), PMF_TEST_XMLINSPECT);
  // The GConf elements reach GConf over a session bus, and GConf complains on standard error
  // where there is none: the program gets a private one, and GConf's daemon a home of its own.
  static pmf::test::SessionBus bus;
  // Both statics are made on the first call and shared by the later runs of this process, so the
  // tests do not each start a bus. They are destroyed in reverse order at exit, the home before
  // the bus.
  static pmf::test::TempDir home;
  env.emplace("DBUS_SESSION_BUS_ADDRESS", bus.address());
  env.emplace("HOME", home.path());
  // It makes every element of the registry.
  pmf::test::record_full_allocation_stacks(&env);
  return pmf::test::run_program(args, env);
}

// What an XML parser makes of the records after the declaration: the factory name of each
// record, in order, or the parser's complaint.
struct ParsedRecords {
  // Filled only from text at the exact path records, element, name. Names read before a parse
  // error stay in the list, so a caller has to look at the error too.
  std::vector<std::string> names;
  std::vector<std::string> path;  // the elements open at the parser's position
  // Empty after a complete parse, which is how the tests tell success.
  std::string error;
};

// Checks the declaration, wraps the rest in one root element and feeds it to GLib's markup parser,
// whose callbacks keep the path of open elements. For "<element><name>testprops</name>" the path
// at the text is records, element, name, so "testprops" is taken. A pad template's name lies
// deeper, below pad-templates and pad-template, and is passed over.
ParsedRecords parse_records(const std::string &out) {
  ParsedRecords parsed;
  // Searching backwards from position 0 can only match at the very start, so this is a prefix test
  // that does not scan the whole output.
  if (out.rfind(kDeclaration, 0) != 0) {
    // Returning here also protects the substr below, which would throw for an output shorter than
    // the declaration.
    parsed.error = "no declaration first";
    return parsed;
  }
  // The braces set every callback to null. GMarkup skips null callbacks, so the ones for comments
  // and errors can be left out.
  GMarkupParser parser{};
  // The lambdas capture nothing, which lets them convert to C function pointers. They reach the
  // result through the user data, which is the address of the local ParsedRecords.
  parser.start_element = [](GMarkupParseContext *, const gchar *name, const gchar **,
                            const gchar **, gpointer data, GError **) {
    static_cast<ParsedRecords *>(data)->path.emplace_back(name);
  };
  // GMarkup reports an end tag only when it matches the element that is open, and stops with an
  // error otherwise, so the path is never empty here.
  parser.end_element = [](GMarkupParseContext *, const gchar *, gpointer data, GError **) {
    static_cast<ParsedRecords *>(data)->path.pop_back();
  };
  // GMarkup hands over text that is already unescaped but not NUL-terminated, hence the
  // construction from pointer and length.
  parser.text = [](GMarkupParseContext *, const gchar *text, gsize length, gpointer data,
                   GError **) {
    auto *records = static_cast<ParsedRecords *>(data);
    // The whole path is compared, not just its last element, since pads, properties and signals
    // have name elements of their own.
    if (records->path == std::vector<std::string>{"records", "element", "name"})
      records->names.emplace_back(text, length);
  };
  GMarkupParseContext *context =
      g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &parsed, nullptr);
  // The records stand side by side at the top level: one root around them makes a document.
  const std::string document = "<records>" + out.substr(sizeof kDeclaration - 1) + "</records>";
  // GLib wants the error pointer to be null before the call. The second call runs only if the
  // first succeeded, as a context must not be used further after an error; it reports elements
  // that were left open at the end.
  GError *error = nullptr;
  if (!g_markup_parse_context_parse(context, document.data(), document.size(), &error) ||
      !g_markup_parse_context_end_parse(context, &error)) {
    // Either call sets the error when it returns FALSE, so it can be read without a check. The
    // message is copied before the error that owns it is freed.
    parsed.error = error->message;
    g_error_free(error);
  }
  // Reached after success and failure alike, as the context is owned here in both cases.
  g_markup_parse_context_free(context);
  return parsed;
}

// The element factories of the registry, in its order: the tests' process reads the same
// registry as the program.
std::vector<std::string> registry_factory_names() {
  // The names are copied into strings, so they remain valid once the feature list is released.
  std::vector<std::string> names;
  GList *factories =
      pmf_registry_get_feature_list(pmf_registry_get_default(), PMF_TYPE_ELEMENT_FACTORY);
  for (GList *item = factories; item; item = item->next)
    names.emplace_back(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(item->data)));
  // Releases the list together with its features, which a plain g_list_free would not do.
  pmf_plugin_feature_list_free(factories);
  return names;
}

// With no factory name the program prints all records after a single declaration. The output has
// to be clean on standard error, parse as XML and name the same factories as the registry.
TEST(XmlInspectTest, DescribesEveryFactoryOfTheRegistryInItsOrder) {
  ProgramRun run = xmlinspect({});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ParsedRecords parsed = parse_records(run.out);
  EXPECT_EQ(parsed.error, "");
  // Comparing the vectors checks order and number at once, so a record that is missing, doubled or
  // moved fails the test.
  EXPECT_EQ(parsed.names, registry_factory_names());
  // Two empty lists would be equal as well. This makes sure that the registry really holds
  // elements of both test modules and the framework's own bin.
  EXPECT_THAT(parsed.names, testing::IsSupersetOf({"testprops", "testbin", "testsrc", "bin"}));
  // The search starts at 1 because the one allowed declaration stands at 0.
  EXPECT_EQ(run.out.find("<?xml", 1), std::string::npos) << "a second declaration";
}

// One factory and the pieces of text its record must and must not hold. The name serves three
// purposes: command line argument, expected record name and label in test output.
struct RecordCase {
  const char *name;
  // Each piece is searched for on its own, so the order between pieces is not checked. Lines that
  // must follow each other have to stand in the same piece, with their exact indentation.
  std::vector<const char *> texts;      // each in the record
  std::vector<const char *> not_texts;  // none of these
};

// GoogleTest finds this by argument-dependent lookup and prints the factory name in its messages
// instead of the bytes of the struct.
void PrintTo(const RecordCase &c, std::ostream *os) {
  *os << c.name;
}

// Has no state of its own; it only ties the parameter type to the test below.
class XmlInspectRecordTest : public testing::TestWithParam<RecordCase> {};

// Asks for a single factory. The parsed names must be exactly that one, so a record for a further
// factory fails even if all the pieces are found.
TEST_P(XmlInspectRecordTest, PrintsTheRecordOfTheFactory) {
  ProgramRun run = xmlinspect({GetParam().name});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ParsedRecords parsed = parse_records(run.out);
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.names, std::vector<std::string>{GetParam().name});
  // These are expectations and not assertions, so one run reports every piece that is missing.
  for (const char *text : GetParam().texts) {
    EXPECT_THAT(run.out, HasSubstr(text));
  }
  for (const char *text : GetParam().not_texts) {
    EXPECT_THAT(run.out, Not(HasSubstr(text)));
  }
}

// The values expected for testprops are what its getter returns, not the defaults its property
// specs declare: int64-prop is declared with 0 and shows -5000000000, write-only is declared with
// 42 and shows 0. The flags value 5 is red (1) plus blue (4). Changing a property, pad or signal
// of that element means changing the matching piece here. The unwanted texts check that a part is
// left out when the element lacks it, such as bin-flags for an element that is no bin.
INSTANTIATE_TEST_SUITE_P(
    Factories, XmlInspectRecordTest,
    testing::Values(
        RecordCase{
            "testprops",
            {// Details, escaped.
             "<element>\n <name>testprops</name>\n <details>\n"
             "  <long-name>Test &lt;properties&gt; &amp; more</long-name>\n"
             "  <class>Generic/Test</class>\n"
             "  <description>Has a property of every kind</description>\n"
             "  <authors>Plumora developers &lt;dev@plumora.invalid&gt;</authors>\n"
             " </details>\n",
             // Templates: a request template of a class without a request function has no
             // request-function line.
             " <pad-templates>\n  <pad-template>\n   <name>sink</name>\n"
             "   <direction>sink</direction>\n   <presence>always</presence>\n"
             "   <caps>audio/x-raw-int, rate=(int)[ 1, 96000 ]</caps>\n  </pad-template>\n",
             "  <pad-template>\n   <name>extra%d</name>\n   <direction>src</direction>\n"
             "   <presence>request</presence>\n   <caps>ANY</caps>\n  </pad-template>\n"
             " </pad-templates>\n <element-flags>\n </element-flags>\n"
             " <element-implementation>\n  <state-change function=\"",
             "  <save function=\"(NULL)\"/>\n  <load function=\"(NULL)\"/>\n"
             " </element-implementation>\n",
             " <clocking-interaction>\n  <requires-clock/>\n"
             "  <provides-clock name=\"test &lt;clock&gt; &amp; co\"/>\n"
             " </clocking-interaction>\n <indexing-capabilities/>\n",
             // Pads with the functions that are not the framework's defaults.
             " <pads>\n  <pad>\n   <name>sink</name>\n   <direction>sink</direction>\n"
             "   <template>sink</template>\n   <implementation>\n"
             "    <chain-based function=\"props_chain\"/>\n"
             "    <event-function function=\"props_sink_event\"/>\n"
             "    <bufferalloc-function function=\"props_bufferalloc\"/>\n"
             "   </implementation>\n   <caps>audio/x-raw-int, rate=(int)44100</caps>\n"
             "  </pad>\n",
             "  <pad>\n   <name>src</name>\n   <direction>src</direction>\n"
             "   <template>src</template>\n   <implementation>\n"
             "    <get-range-based function=\"props_getrange\"/>\n"
             "    <query-function function=\"props_src_query\"/>\n"
             "    <query-type-func function=\"props_query_types\">\n"
             "     <query-type id=\"2\" nick=\"duration\">Total duration</query-type>\n"
             "     <query-type id=\"4321\">unknown</query-type>\n"
             "    </query-type-func>\n"
             "    <iterintlink-function function=\"props_internal_links\"/>\n"
             "   </implementation>\n  </pad>\n </pads>\n",
             // Numeric properties: range and current value.
             "  <element-property>\n   <name>int-prop</name>\n   <type>gint</type>\n"
             "   <nick>Int</nick>\n   <blurb>An integer</blurb>\n   <flags>RW</flags>\n"
             "   <range min=\"-5\" max=\"100\"/>\n   <default>7</default>\n"
             "  </element-property>\n",
             "   <range min=\"1\" max=\"4000000000\"/>\n   <default>3</default>\n",
             "   <range min=\"-50\" max=\"50\"/>\n   <default>-40</default>\n",
             "   <range min=\"0\" max=\"60\"/>\n   <default>40</default>\n",
             "   <range min=\"-9223372036854775808\" max=\"9223372036854775807\"/>\n"
             "   <default>-5000000000</default>\n",
             "   <range min=\"0\" max=\"18446744073709551615\"/>\n"
             "   <default>5000000000</default>\n",
             "   <range min=\"0.000000\" max=\"1.000000\"/>\n   <default>0.250000</default>\n",
             "   <range min=\"-1.5\" max=\"1e+10\"/>\n   <default>1.500000</default>\n",
             "   <blurb>A boolean</blurb>\n   <flags>RW</flags>\n   <default>TRUE</default>\n",
             "   <blurb>A text with &lt;markup&gt; &amp; &quot;quotes&quot;</blurb>\n"
             "   <flags>RW</flags>\n"
             "   <default>&quot;a &lt;b&gt; &amp; \\&quot;c\\&quot;&quot;</default>\n",
             // A read-only property is flagged RW; a write-only one shows the value type's
             // initial value.
             "   <name>read-only</name>\n   <type>gint</type>\n   <nick>Read only</nick>\n"
             "   <blurb>Can only be read</blurb>\n   <flags>RW</flags>\n",
             "   <name>write-only</name>\n   <type>gint</type>\n   <nick>Write only</nick>\n"
             "   <blurb>Can only be written</blurb>\n   <flags>W</flags>\n"
             "   <range min=\"10\" max=\"50\"/>\n   <default>0</default>\n",
             // An enumeration value that is none of the type's values shows as 0.
             "   <type>PmfTestPropsMode</type>\n   <nick>Enum</nick>\n"
             "   <blurb>An enumeration</blurb>\n   <flags>RW</flags>\n"
             "   <default>0</default>\n   <enum-values>\n"
             "    <value value=\"0\" nick=\"none\"/>\n    <value value=\"1\" nick=\"fast\"/>\n"
             "    <value value=\"5\" nick=\"slow\"/>\n   </enum-values>\n",
             "   <type>PmfTestPropsColours</type>\n   <nick>Flags</nick>\n"
             "   <blurb>Some flags</blurb>\n   <flags>RW</flags>\n   <default>5</default>\n"
             "   <flags>\n    <flag value=\"1\" nick=\"red\"/>\n"
             "    <flag value=\"2\" nick=\"green\"/>\n    <flag value=\"4\" nick=\"blue\"/>\n"
             "   </flags>\n",
             // Caps held by a property one level up; no caps as the default NULL.
             "   <blurb>Some caps</blurb>\n   <flags>RW</flags>\n"
             "  <caps>video/x-raw-yuv, width=(int)320</caps>\n  </element-property>\n",
             "   <blurb>Caps never set</blurb>\n   <flags>RW</flags>\n"
             "   <default>NULL</default>\n  </element-property>\n",
             "   <blurb>An object</blurb>\n   <flags>RW</flags>\n"
             "   <object-type>PmfObject</object-type>\n  </element-property>\n",
             // Characters and pointers show no value.
             "   <blurb>A character</blurb>\n   <flags>RW</flags>\n  </element-property>\n",
             "   <blurb>A pointer</blurb>\n   <flags>RW</flags>\n  </element-property>\n",
             // Signals of the element's own type only, split by the action flag.
             " <element-signals>\n  <signal>\n   <name>test-signal</name>\n"
             "   <return-type>gboolean</return-type>\n"
             "   <object-type>PmfTestProps</object-type>\n   <params>\n"
             "    <type>gint</type>\n    <type>gchararray</type>\n   </params>\n"
             "  </signal>\n </element-signals>\n <element-actions>\n  <signal>\n"
             "   <name>test-action</name>\n   <return-type>void</return-type>\n"
             "   <object-type>PmfTestProps</object-type>\n   <params>\n"
             "    <type>PmfCaps</type>\n   </params>\n  </signal>\n"
             " </element-actions>\n</element>\n"},
            {"<bin-flags>", "request-function", "pad-added"}},
        RecordCase{"testbin",
                   {" <object name=\"PmfTestBin\">\n  <object name=\"PmfBin\">\n"
                    "   <object name=\"PmfElement\">\n    <object name=\"PmfObject\">\n"
                    "     <object name=\"GInitiallyUnowned\">\n      <object name=\"GObject\">\n"
                    "      </object>\n     </object>\n    </object>\n   </object>\n"
                    "  </object>\n </object>\n <pad-templates>\n </pad-templates>\n",
                    " <element-flags>\n </element-flags>\n <bin-flags>\n </bin-flags>\n",
                    " <pads>\n </pads>\n",
                    " <element-signals>\n </element-signals>\n"
                    " <element-actions>\n </element-actions>\n"},
                   {"<indexing-capabilities/>"}},
        RecordCase{"filesrc",
                   {" <object name=\"PmfFileSrc\">\n  <object name=\"PmfBaseSrc\">\n",
                    " <pad-templates>\n  <pad-template>\n   <name>src</name>\n"
                    "   <direction>src</direction>\n   <presence>always</presence>\n",
                    "   <name>location</name>\n   <type>gchararray</type>\n",
                    "   <flags>RW</flags>\n   <default>NULL</default>\n  </element-property>\n"
                    " </element-properties>\n"},
                   {}},
        RecordCase{"typefind",
                   {" <element-signals>\n  <signal>\n   <name>have-type</name>\n"
                    "   <return-type>void</return-type>\n"
                    "   <object-type>PmfTypeFindElement</object-type>\n   <params>\n"
                    "    <type>guint</type>\n    <type>PmfCaps</type>\n   </params>\n"
                    "  </signal>\n </element-signals>\n"},
                   {}},
        RecordCase{"testtee",
                   {"   <presence>request</presence>\n   <request-function>",
                    // Only a chain function of its own.
                    "   <implementation>\n    <chain-based function=\"",
                    "\"/>\n   </implementation>\n  </pad>\n"},
                   {"<requires-clock/>", "<provides-clock"}}),
    pmf::test::CaseName());

// Runs the program under a locale that writes a comma in decimals and expects the same numbers as
// the testprops record above, so "0.250000" and not "0,250000".
TEST(XmlInspectTest, WritesDecimalPointsWhateverTheLocale) {
  pmf::test::CommaLocale locale;
  // Without the locale the run would show nothing about commas, so the test stops here.
  ASSERT_TRUE(locale.ready());
  ProgramRun run = xmlinspect(
      {"testprops"}, {{"LOCPATH", locale.locpath()}, {"LC_ALL", pmf::test::CommaLocale::kName}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  for (const char *text : {"   <range min=\"0.000000\" max=\"1.000000\"/>\n"
                           "   <default>0.250000</default>\n",
                           "   <range min=\"-1.5\" max=\"1e+10\"/>\n"
                           "   <default>1.500000</default>\n"})
    EXPECT_THAT(run.out, HasSubstr(text));
}

// Needs its runs in this order: the first leaves a registry file that lists testunmade, the later
// two read that file while the module no longer registers it.
TEST(XmlInspectTest, SaysWhenAFactoryMakesNoElement) {
  // A registry written while the module registered "testunmade", read when it no longer does.
  pmf::test::TempDir dir;
  // A registry file of its own keeps testunmade out of the registry that the other tests compare
  // with.
  const std::string registry = dir.path("registry.bin");
  // This run matters only for the registry file it leaves behind; its output is not looked at. An
  // assertion guards it, since the later runs depend on that file.
  ProgramRun run =
      xmlinspect({"--version"}, {{"PMF_REGISTRY", registry}, {"PMF_TEST_REGISTER_UNMADE", "1"}});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Names the same file but leaves PMF_TEST_REGISTER_UNMADE out, which is what makes the module
  // and its registry entry disagree.
  const pmf::test::EnvChanges env{{"PMF_REGISTRY", registry}};

  run = xmlinspect({"testunmade"}, env);
  // An exit code of -1 reaches the parent process as 255, because only its low eight bits are
  // passed on.
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, std::string(kDeclaration) + "couldn't construct element for some reason\n");

  // In the records of every factory, the line stands in its place and the program goes on.
  run = xmlinspect({}, env);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // The next record has to follow directly, which shows that the program went on after the
  // failure.
  EXPECT_THAT(run.out, HasSubstr("couldn't construct element for some reason\n<element>\n"));
  ParsedRecords parsed = parse_records(run.out);
  // The message is plain text directly below the added root, where the path is only "records". The
  // parser accepts it and the text callback ignores it.
  EXPECT_EQ(parsed.error, "");
  EXPECT_THAT(parsed.names, testing::Contains("testprops"));
  EXPECT_THAT(parsed.names, Not(testing::Contains("testunmade")));
}

// An unknown name is reported on standard error and standard output stays empty, without even the
// declaration. That differs from a known factory that makes no element, whose message follows the
// declaration on standard output.
TEST(XmlInspectTest, RefusesNamesItDoesNotKnow) {
  ProgramRun run = xmlinspect({"nosuchelement"});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "no such element 'nosuchelement'\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
