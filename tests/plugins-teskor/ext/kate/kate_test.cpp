// The kate module: its record, its four factories with their ranks (none of them built yet),
// and its init stopping at the first registration that fails.
#include <gtest/gtest.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_module_load.h"

namespace pmf::kate::test {
namespace {

TEST(KateModule, RegistersItsFactories) {
  pmf::test::expect_module({"kate", "Kate plugin", "0.10.22.1", "pmf-plugins-teskor",
                            "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory_order("kate", {"katedec", "kateenc", "kateparse", "katetag"});
  const struct {
    const char *name;
    guint rank;
  } rows[] = {{"katedec", 256}, {"kateenc", 0}, {"kateparse", 0}, {"katetag", 0}};
  for (const auto &row : rows) {
    pmf::test::expect_factory(row.name, row.rank, "kate");
    pmf::test::expect_unbuilt(row.name);
  }
}

TEST(KateModule, CreatesItsDebugCategories) {
  pmf_plugin_load_by_name("kate");
  const struct {
    const char *name, *description;
  } rows[] = {{"katedec", "Kate decoder"},
              {"kateenc", "Kate encoder"},
              {"kateparse", "Kate parser"},
              {"katetag", "Kate tagger"},
              {"kateutil", "Kate utility functions"}};
  for (const auto &row : rows) {
    PmfDebugCategory *category = _pmf_debug_get_category(row.name);
    ASSERT_NE(category, nullptr) << row.name;
    EXPECT_STREQ(pmf_debug_category_get_description(category), row.description);
  }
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

class KateFailedRegistration : public ::testing::TestWithParam<FailedRegistration> {};

TEST_P(KateFailedRegistration, StopsTheModuleThere) {
  const auto load =
      pmf::test::load_module_refusing(PMF_TEST_KATE_MODULE, "kate", GetParam().refused);
  EXPECT_FALSE(load.loaded);
  EXPECT_EQ(load.registered, GetParam().registered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KateFailedRegistration,
    ::testing::Values(FailedRegistration{"Decoder", "katedec", {}},
                      FailedRegistration{"Encoder", "kateenc", {"katedec"}},
                      FailedRegistration{"Tagger", "katetag", {"katedec", "kateenc", "kateparse"}}),
    pmf::test::CaseName());

}  // namespace
}  // namespace pmf::kate::test
