// The flac module: its record, its factories with their ranks, and its init stopping at the first
// registration that fails.
#include <gtest/gtest.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_module_load.h"

namespace pmf::flac::test {
namespace {

// Checks the module's registration from both sides: a normal load must give the expected record,
// factories and ranks, and a load with one factory refused must fail right there. The tag is
// looked up after an explicit load, because factories can be known from the registry before the
// module's init has run, while a tag it adds can't.
TEST(FlacModule, RegistersItsFactories) {
  pmf::test::expect_module({"flac", "The FLAC Lossless compressor Codec", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
  pmf::test::expect_factory_order("flac", {"flacenc", "flacdec", "flactag"});
  const struct {
    const char *name;
    guint rank;
  } rows[] = {{"flacenc", 256}, {"flacdec", 256}, {"flactag", 256}};
  for (const auto &row : rows)
    pmf::test::expect_factory(row.name, row.rank, "flac");
  pmf_plugin_load_by_name("flac");
  EXPECT_TRUE(pmf_tag_exists("musicbrainz-trmid"));
}

struct FailedRegistration {
  const char *name;
  const char *refused;
  std::vector<std::string> registered;
};

// Cases print by their name.
void PrintTo(const FailedRegistration &row, std::ostream *os) {
  *os << row.name;
}

class FlacFailedRegistration : public ::testing::TestWithParam<FailedRegistration> {};

// Both the result and the list matter: init must report failure, and what was registered before
// the refusal must match in order.
TEST_P(FlacFailedRegistration, StopsTheModuleThere) {
  const auto load =
      pmf::test::load_module_refusing(PMF_TEST_MODULE_FILE, "flac", GetParam().refused);
  EXPECT_FALSE(load.loaded);
  EXPECT_EQ(load.registered, GetParam().registered);
}

// Refusing "flacdec" leaves just "flacenc"; a "flactag" in the list would mean that init carried
// on after the failure.
INSTANTIATE_TEST_SUITE_P(Cases, FlacFailedRegistration,
                         ::testing::Values(FailedRegistration{"Encoder", "flacenc", {}},
                                           FailedRegistration{"Decoder", "flacdec", {"flacenc"}},
                                           FailedRegistration{
                                               "Tagger", "flactag", {"flacenc", "flacdec"}}),
                         pmf::test::CaseName());

}  // namespace
}  // namespace pmf::flac::test
