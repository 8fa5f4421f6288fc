// The display aspect ratio of pictures with and without square pixels.

#include "tests/support/pmf_test_log.h"

#include <pmf/video/video.h>

#include <gtest/gtest.h>

namespace {

TEST(DisplayRatioTest, Table) {
  struct Case {
    guint width, height, par_n, par_d, display_par_n, display_par_d;
    bool ok;
    guint dar_n, dar_d;
  };
  constexpr guint kMax = G_MAXUINT;
  const Case cases[] = {
      {640, 480, 1, 1, 1, 1, true, 4, 3},
      {720, 576, 16, 15, 1, 1, true, 4, 3},   // PAL 4:3
      {720, 576, 64, 45, 1, 1, true, 16, 9},  // PAL 16:9
      {720, 480, 8, 9, 1, 1, true, 4, 3},     // NTSC 4:3
      {1920, 1080, 1, 1, 4, 3, true, 4, 3},   // seen on a display of wide pixels
      {7, 5, 1, 1, 1, 1, true, 7, 5},
      // Terms beyond an int that still reduce to a small ratio.
      {kMax, kMax, kMax, kMax, 1, 1, true, 1, 1},
      {G_MAXINT, 1, 1, 1, 1, 1, true, G_MAXINT, 1},
      // Ratios an int cannot hold.
      {G_MAXINT, 1, 2, 1, 1, 1, false, 0, 0},
      {1, G_MAXINT, 1, 1, 3, 1, false, 0, 0},
      // No picture, or no pixel shape.
      {0, 480, 1, 1, 1, 1, false, 0, 0},
      {640, 0, 1, 1, 1, 1, false, 0, 0},
      {640, 480, 0, 1, 1, 1, false, 0, 0},
      {640, 480, 1, 0, 1, 1, false, 0, 0},
      {640, 480, 1, 1, 0, 1, false, 0, 0},
      {640, 480, 1, 1, 1, 0, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " par " << c.par_n << "/" << c.par_d
                 << " display " << c.display_par_n << "/" << c.display_par_d);
    guint n = 12345;
    guint d = 6789;
    EXPECT_EQ(pmf_video_calculate_display_ratio(&n, &d, c.width, c.height, c.par_n, c.par_d,
                                                c.display_par_n, c.display_par_d),
              c.ok);
    EXPECT_EQ(n, c.ok ? c.dar_n : 12345u);
    EXPECT_EQ(d, c.ok ? c.dar_d : 6789u);
  }
}

TEST(DisplayRatioTest, OutputsAreRequired) {
  guint n;
  PMF_EXPECT_CRITICAL(
      EXPECT_FALSE(pmf_video_calculate_display_ratio(&n, nullptr, 4, 3, 1, 1, 1, 1)));
  PMF_EXPECT_CRITICAL(
      EXPECT_FALSE(pmf_video_calculate_display_ratio(nullptr, &n, 4, 3, 1, 1, 1, 1)));
}

}  // namespace
