// The schro module: its record and its two factories, registered without their processing, and
// its init reporting success even when a registration fails.
#include <gtest/gtest.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_module_load.h"

namespace pmf::schro::test {
namespace {

// Metadata and factory order are checked first, then each factory in turn, and last the debug
// category, which is looked up by name only after an explicit load of the plugin.
TEST(SchroModule, RegistersItsFactoriesUnbuilt) {
  pmf::test::expect_module({"schro", "Schroedinger plugin", "0.10.22.1", "pmf-plugins-teskor",
                            "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory_order("schro", {"schrodec", "schroenc"});
  for (const char *name : {"schrodec", "schroenc"}) {
    pmf::test::expect_factory(name, 256, "schro");
    pmf::test::expect_unbuilt(name);
  }
  pmf_plugin_load_by_name("schro");
  PmfDebugCategory *category = _pmf_debug_get_category("schro");
  // Fatal, unlike the check after it, because the description is read through this pointer.
  ASSERT_NE(category, nullptr);
  EXPECT_STREQ(pmf_debug_category_get_description(category), "Schroedinger");
}

// One refusal case: the factory whose registration is refused, and the complete list expected to
// be registered despite it.
struct FailedRegistration {
  const char *name;
  const char *refused;
  std::vector<std::string> registered;
};

// Cases print by their name.
void PrintTo(const FailedRegistration &row, std::ostream *os) {
  *os << row.name;
}

class SchroFailedRegistration : public ::testing::TestWithParam<FailedRegistration> {};

// The vectors are compared whole, so an extra, missing or reordered name fails too. In the Decoder
// case "schrodec" is refused, the load must still succeed, and the list must be exactly
// {"schroenc"}.
TEST_P(SchroFailedRegistration, StillLoadsWithTheOther) {
  const auto load =
      pmf::test::load_module_refusing(PMF_TEST_SCHRO_MODULE, "schro", GetParam().refused);
  EXPECT_TRUE(load.loaded);
  EXPECT_EQ(load.registered, GetParam().registered);
}

// Refusing the first factory shows that init goes on to the second; refusing the second shows that
// the first stays registered.
INSTANTIATE_TEST_SUITE_P(Cases, SchroFailedRegistration,
                         ::testing::Values(FailedRegistration{"Decoder", "schrodec", {"schroenc"}},
                                           FailedRegistration{"Encoder", "schroenc", {"schrodec"}}),
                         pmf::test::CaseName());

}  // namespace
}  // namespace pmf::schro::test
