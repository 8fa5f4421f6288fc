// Start-up of the RIFF library.

#include <pmf/riff/riff-read.h>

#include <gtest/gtest.h>

namespace {

// Checks that pmf_riff_init creates the riff log category, absent beforehand, and that a second
// call leaves the same object in place, shown by comparing pointers.
TEST(RiffInit, CreatesItsLogCategoryOnce) {
  EXPECT_EQ(_pmf_debug_get_category("riff"), nullptr);
  pmf_riff_init();
  PmfDebugCategory *riff = _pmf_debug_get_category("riff");
  ASSERT_NE(riff, nullptr);
  EXPECT_STREQ(pmf_debug_category_get_description(riff), "RIFF I/O");
  EXPECT_EQ(pmf_debug_category_get_color(riff), 0u);
  pmf_riff_init();
  EXPECT_EQ(_pmf_debug_get_category("riff"), riff);
}

}  // namespace
