// "aasink" on AAlib's stdout driver: "have-size" gives the video size, every frame shown
// (the preroll frame too) is counted and signalled, odd widths are read at their row stride.

#include "tests/support/pmf_test_launch.h"

#include <pmf/pmf.h>

#include <aalib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace pmf::aasink::test {
namespace {

using pmf::test::LaunchPipeline;

struct Seen {
  std::atomic<guint> width{0}, height{0};
  std::atomic<int> frames{0};
};

void on_have_size(PmfElement *, guint width, guint height, gpointer data) noexcept {
  auto *seen = static_cast<Seen *>(data);
  seen->width = width;
  seen->height = height;
}

void on_frame(PmfElement *, gpointer data) noexcept {
  static_cast<Seen *>(data)->frames++;
}

TEST(AASink, ShowsEveryFrameAndReportsTheVideoSize) {
  LaunchPipeline p(
      "videotestsrc num-buffers=3 ! video/x-raw-yuv,format=(fourcc)I420,width=63,height=47 ! "
      "aasink name=sink driver=stdout");
  Seen seen;
  g_signal_connect(p.sink(), "have-size", G_CALLBACK(on_have_size), &seen);
  g_signal_connect(p.sink(), "frame-displayed", G_CALLBACK(on_frame), &seen);
  ASSERT_EQ(p.play_to_end(), "");
  EXPECT_EQ(seen.width, 63u);
  EXPECT_EQ(seen.height, 47u);
  int shown = 0, time = -1;
  g_object_get(p.sink(), "frames-displayed", &shown, "frame-time", &time, nullptr);
  // Three frames played, the first also shown as the preroll frame.
  EXPECT_EQ(shown, 4);
  EXPECT_EQ(seen.frames, shown);
  EXPECT_GE(time, 0);
}

TEST(AASink, StartsWithTheLibrarysTextSize) {
  LaunchPipeline p("fakesrc ! aasink name=sink");
  int width = 0, height = 0, contrast = 0;
  gboolean inversion = TRUE;
  g_object_get(p.sink(), "width", &width, "height", &height, "contrast", &contrast, "inversion",
               &inversion, nullptr);
  EXPECT_EQ(width, aa_defparams.width);
  EXPECT_EQ(height, aa_defparams.height);
  EXPECT_EQ(contrast, 16);
  EXPECT_FALSE(inversion);
}

}  // namespace
}  // namespace pmf::aasink::test
