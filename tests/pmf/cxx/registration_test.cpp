// Registering a module's table: element rows in order with their ranks and types, and each
// rule for combining the rows' results.

#include <pmf/cxx/ref.h>
#include <pmf/cxx/registration.h>

#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks a factory up by name and adopts the reference it gets. The result is empty when there is
// no such factory, which is how the tests below tell a registered row from one that was not
// reached.
pmf::ObjectRef<PmfElementFactory> find(const gchar *name) {
  return pmf::ObjectRef<PmfElementFactory>(pmf::kAdopt, pmf_element_factory_find(name));
}

TEST(RegistrationTest, RegistersEveryElementRowWithItsRankAndType) {
  // The rows differ in both rank and type, so a row registered with its neighbour's values would
  // be noticed.
  constexpr pmf::ElementRegistration table[] = {
      {"table-test-src", PMF_RANK_PRIMARY, pmf::test::test_src_get_type},
      {"table-test-sink", PMF_RANK_NONE, pmf::test::test_sink_get_type},
  };
  EXPECT_TRUE(pmf::register_table(nullptr, table, pmf::Combine::kStopAtFirstFailure));
  for (const pmf::ElementRegistration &row : table) {
    auto factory = find(row.name);
    ASSERT_TRUE(factory) << row.name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory.get())), row.rank);
    EXPECT_EQ(pmf_element_factory_get_element_type(factory.get()), row.get_type());
  }
}

TEST(RegistrationTest, AFailingElementRowStopsTheTableWithTheRowsBeforeItRegistered) {
  // Takes the name for the tee type first, so the middle row below, which brings the filter type
  // under the same name, has to fail.
  ASSERT_TRUE(pmf_element_register(nullptr, "table-test-taken", PMF_RANK_NONE,
                                   pmf::test::test_tee_get_type()));
  constexpr pmf::ElementRegistration table[] = {
      {"table-test-before", PMF_RANK_NONE, pmf::test::test_src_get_type},
      {"table-test-taken", PMF_RANK_NONE, pmf::test::test_filter_get_type},
      {"table-test-after", PMF_RANK_NONE, pmf::test::test_sink_get_type},
  };
  PMF_EXPECT_WARNING(
      EXPECT_FALSE(pmf::register_table(nullptr, table, pmf::Combine::kStopAtFirstFailure)));
  // Rows registered before the failure stay registered; nothing is rolled back.
  EXPECT_TRUE(find("table-test-before"));
  EXPECT_FALSE(find("table-test-after"));
}

// Init functions standing in for the parts of a module, recording their calls.
std::vector<std::string> calls;
// Set by first_ok, and so by first_fails too. The second functions leave it alone.
PmfPlugin *called_with = nullptr;

gboolean first_ok(PmfPlugin *plugin) {
  calls.emplace_back("first");
  called_with = plugin;
  return TRUE;
}
gboolean first_fails(PmfPlugin *plugin) {
  // Runs first_ok for its recording and turns TRUE into FALSE, so a failing part leaves the same
  // trace as a successful one.
  return !first_ok(plugin);
}
gboolean second_ok(PmfPlugin *) {
  calls.emplace_back("second");
  return TRUE;
}
gboolean second_fails(PmfPlugin *plugin) {
  return !second_ok(plugin);
}

// The calls field holds the parts expected to run, in order; the recorder of the same name outside
// the struct holds those that did.
struct CombineCase {
  pmf::Combine combine;
  PmfPluginInitFunc first;
  PmfPluginInitFunc second;
  gboolean result;
  std::vector<std::string> calls;
};

TEST(RegistrationTest, CombinesThePartsResultsAsTheRuleSays) {
  const std::vector<std::string> both{"first", "second"};
  // For a failing first part and a good second one, kStopAtFirstFailure gives FALSE after one
  // call, kAll gives FALSE after both, and kAny gives TRUE after both.
  const CombineCase cases[] = {
      {pmf::Combine::kStopAtFirstFailure, first_ok, second_ok, TRUE, both},
      {pmf::Combine::kStopAtFirstFailure, first_fails, second_ok, FALSE, {"first"}},
      {pmf::Combine::kStopAtFirstFailure, first_ok, second_fails, FALSE, both},
      {pmf::Combine::kAll, first_ok, second_ok, TRUE, both},
      {pmf::Combine::kAll, first_fails, second_ok, FALSE, both},
      {pmf::Combine::kAll, first_ok, second_fails, FALSE, both},
      {pmf::Combine::kAny, first_fails, second_ok, TRUE, both},
      {pmf::Combine::kAny, first_fails, second_fails, FALSE, both},
      {pmf::Combine::kIgnore, first_fails, second_fails, TRUE, both},
  };
  auto *plugin = reinterpret_cast<PmfPlugin *>(&calls);  // passed on, never used
  for (const CombineCase &c : cases) {
    // The cases share one recorder, so the calls of the case before must go first.
    calls.clear();
    const PmfPluginInitFunc parts[] = {c.first, c.second};
    EXPECT_EQ(pmf::register_table(plugin, parts, c.combine), c.result)
        << static_cast<int>(c.combine);
    EXPECT_EQ(calls, c.calls) << static_cast<int>(c.combine);
    EXPECT_EQ(called_with, plugin);
  }
}

}  // namespace
