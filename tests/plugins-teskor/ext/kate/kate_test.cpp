// The kate module: its record, its four factories with their ranks and details, and its init
// stopping at the first registration that fails.
#include <gtest/gtest.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_module_load.h"

namespace pmf::kate::test {
namespace {

TEST(KateModule, RegistersItsFactories) {
  pmf::test::expect_module({"kate", "Kate plugin", "0.10.22.1", "pmf-plugins-teskor",
                            "Plumora Teskor", "2012-01-14T20:54Z"});
  // The failure cases below rest on this order: what is registered before a refused factory is the
  // part of this list in front of it.
  pmf::test::expect_factory_order("kate", {"katedec", "kateenc", "kateparse", "katetag"});
  pmf::test::expect_factory_details("katedec", 256, "kate", "Kate stream text decoder",
                                    "Codec/Decoder/Subtitle", "Decodes the text of Kate streams");
  pmf::test::expect_factory_details("kateenc", 0, "kate", "Kate stream encoder",
                                    "Codec/Encoder/Subtitle", "Encodes text into Kate streams");
  pmf::test::expect_factory_details("kateparse", 0, "kate", "Kate stream parser",
                                    "Codec/Parser/Subtitle",
                                    "Parses Kate streams into headers and packets");
  pmf::test::expect_factory_details("katetag", 0, "kate", "Kate stream tagger",
                                    "Formatter/Metadata", "Retags Kate streams");
}

TEST(KateModule, CreatesItsDebugCategories) {
  // The module is loaded by name first, so the lookups below don't depend on another test having
  // loaded it.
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
    // A missing category ends the test here, because the next line reads its description.
    ASSERT_NE(category, nullptr) << row.name;
    EXPECT_STREQ(pmf_debug_category_get_description(category), row.description);
  }
}

// One row names the factory whose registration is refused and those expected to have been
// registered by then, in order.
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

// Checks both that the load as a whole fails and that nothing after the refused factory was
// registered.
TEST_P(KateFailedRegistration, StopsTheModuleThere) {
  const auto load =
      pmf::test::load_module_refusing(PMF_TEST_KATE_MODULE, "kate", GetParam().refused);
  EXPECT_FALSE(load.loaded);
  EXPECT_EQ(load.registered, GetParam().registered);
}

// Each list is the registration order cut off before the refused name. Refusing kateenc leaves
// katedec alone, and refusing katedec, the first, leaves nothing. A factory added or moved in the
// module changes these lists as well as the order checked above.
INSTANTIATE_TEST_SUITE_P(
    Cases, KateFailedRegistration,
    ::testing::Values(FailedRegistration{"Decoder", "katedec", {}},
                      FailedRegistration{"Encoder", "kateenc", {"katedec"}},
                      FailedRegistration{"Tagger", "katetag", {"katedec", "kateenc", "kateparse"}}),
    pmf::test::CaseName());

}  // namespace
}  // namespace pmf::kate::test
