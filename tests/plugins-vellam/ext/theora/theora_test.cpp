// The theora module: its record, its factories with their ranks, and its init stopping at the
// first registration that fails.
#include <gtest/gtest.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_module_load.h"

namespace pmf::theora::test {
namespace {

// Checks what the theora module registers when all goes well and what is left when a registration
// is refused. The first test compares the plugin record, then the order of the factories, then the
// rank of each. The parameterized test loads the module once per row with one factory refused, and
// expects the load to fail with just the factories that come before it in that order.
TEST(TheoraModule, RegistersItsFactories) {
  pmf::test::expect_module({"theora", "Theora plugin library", "0.10.35.1", "pmf-plugins-vellam",
                            "Plumora Vellam", "2012-01-13T19:02Z"});
  pmf::test::expect_factory_order("theora", {"theoradec", "theoraenc", "theoraparse"});
  const struct {
    const char *name;
    guint rank;
  } rows[] = {{"theoradec", 256}, {"theoraenc", 256}, {"theoraparse", 0}};
  for (const auto &row : rows)
    pmf::test::expect_factory(row.name, row.rank, "theora");
}

struct FailedRegistration {
  const char *name;
  const char *refused;
  // What got in before the refusal, in order: refusing theoraenc leaves theoradec alone, and
  // theoraparse is not tried.
  std::vector<std::string> registered;
};

// Cases print by their name.
void PrintTo(const FailedRegistration &row, std::ostream *os) {
  *os << row.name;
}

class TheoraFailedRegistration : public ::testing::TestWithParam<FailedRegistration> {};

TEST_P(TheoraFailedRegistration, StopsTheModuleThere) {
  const auto load =
      pmf::test::load_module_refusing(PMF_TEST_MODULE_FILE, "theora", GetParam().refused);
  EXPECT_FALSE(load.loaded);
  EXPECT_EQ(load.registered, GetParam().registered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TheoraFailedRegistration,
    ::testing::Values(FailedRegistration{"Decoder", "theoradec", {}},
                      FailedRegistration{"Encoder", "theoraenc", {"theoradec"}},
                      FailedRegistration{"Parser", "theoraparse", {"theoradec", "theoraenc"}}),
    pmf::test::CaseName());

}  // namespace
}  // namespace pmf::theora::test
