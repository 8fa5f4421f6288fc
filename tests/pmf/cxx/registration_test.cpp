// A module's registration table: the rows tried and the init result under each rule, with
// registrations that fail.
#include <pmf/cxx/registration.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pmf::test {
namespace {

GType type_a() { return G_TYPE_OBJECT; }

std::vector<std::string> tried;
std::set<std::string> failing;

gboolean fake_register(PmfPlugin *, const gchar *name, guint, GType) {
  tried.emplace_back(name);
  return !failing.count(name);
}

constexpr ElementRegistration kRows[] = {
    {"one", PMF_RANK_NONE, type_a},
    {"two", PMF_RANK_PRIMARY + 1, type_a},
    {"three", PMF_RANK_SECONDARY, type_a},
};

struct Rule {
  const char *name;
  Combine combine;
  std::set<std::string> failing;
  gboolean result;
  std::vector<std::string> tried;
};

void PrintTo(const Rule &rule, std::ostream *os) { *os << rule.name; }

class RegistrationTest : public ::testing::TestWithParam<Rule> {};

TEST_P(RegistrationTest, TriesTheRowsAndCombinesTheResults) {
  tried.clear();
  failing = GetParam().failing;
  EXPECT_EQ(register_table(nullptr, kRows, GetParam().combine, fake_register),
            GetParam().result);
  EXPECT_EQ(tried, GetParam().tried);
}

const std::vector<std::string> kAll = {"one", "two", "three"};

INSTANTIATE_TEST_SUITE_P(
    Rules, RegistrationTest,
    ::testing::Values(Rule{"stop_all_ok", Combine::kStopAtFirstFailure, {}, TRUE, kAll},
                      Rule{"stop_at_second", Combine::kStopAtFirstFailure, {"two"}, FALSE,
                           {"one", "two"}},
                      Rule{"and_all_ok", Combine::kAll, {}, TRUE, kAll},
                      Rule{"and_one_fails", Combine::kAll, {"one"}, FALSE, kAll},
                      Rule{"or_one_left", Combine::kAny, {"one", "three"}, TRUE, kAll},
                      Rule{"or_all_fail", Combine::kAny, {"one", "two", "three"}, FALSE, kAll},
                      Rule{"ignore", Combine::kIgnore, {"one", "two", "three"}, TRUE, kAll}),
    [](const ::testing::TestParamInfo<Rule> &param) { return param.param.name; });

}  // namespace
}  // namespace pmf::test
