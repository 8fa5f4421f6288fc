// The registration of a table of element factories: rows in order with their ranks, and a
// failing row that stops the table.

#include "plugins/elements/element_table.h"

#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

namespace {

using pmf::elements::ElementRow;

// The result owns the reference that the lookup returns and is empty when no factory has that
// name, so callers can test it directly for presence.
pmf::ObjectRef<PmfElementFactory> find(const gchar *name) {
  return pmf::ObjectRef<PmfElementFactory>(pmf::kAdopt, pmf_element_factory_find(name));
}

TEST(ElementTableTest, RegistersEveryRowWithItsRankAndType) {
  // The row with the null name ends the table; the loop below stops on it too, so it must stay
  // last.
  const ElementRow table[] = {
      {"table-test-src", PMF_RANK_PRIMARY, pmf::test::test_src_get_type},
      {"table-test-sink", PMF_RANK_NONE, pmf::test::test_sink_get_type},
      {nullptr, 0, nullptr},
  };
  EXPECT_TRUE(pmf::elements::register_element_table(nullptr, table));
  for (const ElementRow *row = table; row->name; ++row) {
    auto factory = find(row->name);
    // Stops the test here, since the checks below dereference the factory.
    ASSERT_TRUE(factory) << row->name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory.get())), row->rank);
    EXPECT_EQ(pmf_element_factory_get_element_type(factory.get()), row->get_type());
  }
}

TEST(ElementTableTest, AFailingRowStopsTheTableWithTheRowsBeforeItRegistered) {
  // Takes the name first with the tee type, so the second row of the table, which gives the same
  // name to the filter type, is the one that fails.
  ASSERT_TRUE(pmf_element_register(nullptr, "table-test-taken", PMF_RANK_NONE,
                                   pmf::test::test_tee_get_type()));
  const ElementRow table[] = {
      {"table-test-before", PMF_RANK_NONE, pmf::test::test_src_get_type},
      {"table-test-taken", PMF_RANK_NONE, pmf::test::test_filter_get_type},
      {"table-test-after", PMF_RANK_NONE, pmf::test::test_sink_get_type},
      {nullptr, 0, nullptr},
  };
  PMF_EXPECT_WARNING(EXPECT_FALSE(pmf::elements::register_element_table(nullptr, table)));
  // Nothing is rolled back: the first row stays registered after the second fails, and the third
  // is not reached.
  EXPECT_TRUE(find("table-test-before"));
  EXPECT_FALSE(find("table-test-after"));
}

}  // namespace
