// "cacasink" on libcaca's raw driver: it starts with dithering "none" and anti-aliasing on,
// reports the canvas size once started, and shows 24-, 32- and 16-bit frames.

#include "tests/support/pmf_test_launch.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::cacasink::test {
namespace {

using pmf::test::LaunchPipeline;

class CacaSink : public ::testing::Test {
 protected:
  // libcaca picks its driver from this variable when a display is opened, so it has to be set
  // before a test starts its pipeline.
  void SetUp() override { g_setenv("CACA_DRIVER", "raw", TRUE); }
};

TEST_F(CacaSink, ShowsFramesOfEachDepth) {
  for (const char *caps : {"bpp=24,depth=24", "bpp=32,depth=24", "bpp=16,depth=16"}) {
    SCOPED_TRACE(caps);
    // At width 41, rows of 24-bit pixels take 123 bytes padded to 124 and 16-bit rows 82 padded to
    // 84, so a wrong pitch would matter; 32-bit rows need no padding.
    LaunchPipeline p(std::string("videotestsrc num-buffers=2 ! video/x-raw-rgb,") + caps +
                     ",width=41,height=30 ! cacasink name=sink");
    // The canvas size is read only after preroll, when the sink has started.
    ASSERT_TRUE(p.preroll());
    int width = 0, height = 0;
    gboolean antialiasing = FALSE;
    g_object_get(p.sink(), "screen-width", &width, "screen-height", &height, "anti-aliasing",
                 &antialiasing, nullptr);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    EXPECT_TRUE(antialiasing);
    ASSERT_EQ(p.play_to_end(), "");
  }
}

TEST_F(CacaSink, DitherStartsAsNone) {
  LaunchPipeline p("videotestsrc num-buffers=1 ! cacasink name=sink");
  ASSERT_TRUE(p.preroll());
  int dither = 0;
  g_object_get(p.sink(), "dither", &dither, nullptr);
  EXPECT_EQ(dither, 49);
  // Both properties change after preroll, and the pipeline must still reach its end without an
  // error.
  g_object_set(p.sink(), "dither", 53, "anti-aliasing", FALSE, nullptr);
  g_object_get(p.sink(), "dither", &dither, nullptr);
  EXPECT_EQ(dither, 53);
  ASSERT_EQ(p.play_to_end(), "");
}

}  // namespace
}  // namespace pmf::cacasink::test
