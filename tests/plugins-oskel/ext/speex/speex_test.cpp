// The speex module: its record, its factories with their ranks, and its init stopping at the first
// registration that fails.
#include <gtest/gtest.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_module_load.h"

namespace pmf::speex::test {
namespace {

TEST(SpeexModule, RegistersItsFactories) {
  pmf::test::expect_module({"speex", "Speex plugin library", "0.10.30.1", "pmf-plugins-oskel",
                            "Plumora Oskel", "2012-01-13T19:16Z"});
  // The order matters to the failure cases below: with speexenc registered before speexdec, a
  // refused speexdec still leaves speexenc behind.
  pmf::test::expect_factory_order("speex", {"speexenc", "speexdec"});
  const struct {
    const char *name;
    guint rank;
  } rows[] = {{"speexenc", 256}, {"speexdec", 256}};
  for (const auto &row : rows)
    pmf::test::expect_factory(row.name, row.rank, "speex");
  // The tag is looked up only once the module has been loaded by name, so the check does not
  // depend on what ran earlier.
  pmf_plugin_load_by_name("speex");
  EXPECT_TRUE(pmf_tag_exists("musicbrainz-trmid"));
}

struct FailedRegistration {
  const char *name;
  const char *refused;
  // Names that got through before the refused one, in order. Refusing speexenc leaves this empty,
  // so speexdec must not be registered either; refusing speexdec leaves speexenc alone.
  std::vector<std::string> registered;
};

// Cases print by their name.
void PrintTo(const FailedRegistration &row, std::ostream *os) {
  *os << row.name;
}

class SpeexFailedRegistration : public ::testing::TestWithParam<FailedRegistration> {};

TEST_P(SpeexFailedRegistration, StopsTheModuleThere) {
  const auto load =
      pmf::test::load_module_refusing(PMF_TEST_MODULE_FILE, "speex", GetParam().refused);
  // A refusal must fail the whole load, even where an earlier factory was already registered.
  EXPECT_FALSE(load.loaded);
  EXPECT_EQ(load.registered, GetParam().registered);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeexFailedRegistration,
                         ::testing::Values(FailedRegistration{"Encoder", "speexenc", {}},
                                           FailedRegistration{"Decoder", "speexdec", {"speexenc"}}),
                         pmf::test::CaseName());

}  // namespace
}  // namespace pmf::speex::test
