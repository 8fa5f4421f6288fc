// The fraction parameter specification: default, clamping into the range, ordering.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

namespace {

TEST(PmfParamSpecFraction, DefaultsClampsAndOrders) {
  GParamSpec *pspec = pmf_param_spec_fraction("framerate", "Framerate", "Frames per second", 1, 1,
                                              60, 1, 30000, 1001, G_PARAM_READWRITE);
  ASSERT_NE(pspec, nullptr);
  // Sinking the floating reference gives the test one of its own, which the unref at the end
  // drops.
  g_param_spec_ref_sink(pspec);
  EXPECT_TRUE(PMF_IS_PARAM_SPEC_FRACTION(pspec));
  EXPECT_EQ(G_PARAM_SPEC_VALUE_TYPE(pspec), PMF_TYPE_FRACTION);

  GValue value = G_VALUE_INIT;
  g_value_init(&value, PMF_TYPE_FRACTION);
  g_param_value_set_default(pspec, &value);
  EXPECT_EQ(pmf_value_get_fraction_numerator(&value), 30000);
  EXPECT_EQ(pmf_value_get_fraction_denominator(&value), 1001);
  EXPECT_TRUE(g_param_value_defaults(pspec, &value));

  const struct {
    gint num, den;
    bool changed;
    gint want_num, want_den;
  } kCases[] = {{25, 1, false, 25, 1},
                {1, 2, true, 1, 1},
                {120, 1, true, 60, 1},
                {60, 1, false, 60, 1},
                {-5, 1, true, 1, 1}};
  for (const auto &c : kCases) {
    pmf_value_set_fraction(&value, c.num, c.den);
    // Validation returns TRUE when it had to change the value. 1/2 and -5/1 are raised to 1/1 and
    // 120/1 is cut to 60/1, while 60/1 stays because the bounds belong to the range.
    EXPECT_EQ(g_param_value_validate(pspec, &value) != FALSE, c.changed) << c.num << "/" << c.den;
    EXPECT_EQ(pmf_value_get_fraction_numerator(&value), c.want_num);
    EXPECT_EQ(pmf_value_get_fraction_denominator(&value), c.want_den);
  }

  GValue other = G_VALUE_INIT;
  g_value_init(&other, PMF_TYPE_FRACTION);
  // Ordering goes by value, not by the size of the terms: 1/3 comes before 1/2 though its
  // denominator is larger. Both lie below the minimum, as comparing does not clamp.
  pmf_value_set_fraction(&value, 1, 3);
  pmf_value_set_fraction(&other, 1, 2);
  EXPECT_LT(g_param_values_cmp(pspec, &value, &other), 0);
  EXPECT_GT(g_param_values_cmp(pspec, &other, &value), 0);
  g_value_unset(&other);
  g_value_unset(&value);
  g_param_spec_unref(pspec);
}

TEST(PmfParamSpecFraction, RefusesBadRanges) {
  // The minimum has a denominator of 0 here; in the next call the default 11/1 lies outside 0/1 to
  // 10/1.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(
      pmf_param_spec_fraction("f", "f", "f", 0, 0, 1, 1, 1, 1, G_PARAM_READWRITE), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(
      pmf_param_spec_fraction("f", "f", "f", 0, 1, 10, 1, 11, 1, G_PARAM_READWRITE), nullptr));
}

}  // namespace
