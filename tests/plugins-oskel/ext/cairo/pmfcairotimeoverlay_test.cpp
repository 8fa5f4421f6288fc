// "cairotimeoverlay" in real pipelines: the time is written in a black band at the top of I420
// frames, only as wide as the text and never wider than the frame; the rest stays as it came.

#include "tests/support/pmf_test_capture.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::cairo::test {
namespace {

using pmf::test::CapturePipeline;

struct Band {
  int rows = 0;       // rows from the top holding band pixels
  int columns = 0;    // columns of the first row changed
  bool text = false;  // some luma sample is bright
};

// The band over a black frame (luma 16): rows and columns that changed.
Band band_of(PmfBuffer *frame, int width, int height) {
  const int stride = (width + 3) & ~3;
  const guint8 *y = PMF_BUFFER_DATA(frame);
  Band band;
  for (int row = 0; row < height; row++) {
    bool changed = false;
    for (int x = 0; x < width; x++) {
      const guint8 v = y[row * stride + x];
      if (v != 16)  // videotestsrc's black
        changed = true;
      if (v > 200)
        band.text = true;
    }
    if (!changed)
      break;
    band.rows = row + 1;
  }
  for (int x = 0; x < width; x++) {
    if (y[x] == 0)
      band.columns = x + 1;
  }
  return band;
}

TEST(CairoTimeOverlay, WritesTheTimeInABandAtTheTop) {
  const struct {
    int width;
    int height;
  } cases[] = {{320, 240}, {20, 16}, {7, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.width);
    CapturePipeline p(
        "videotestsrc pattern=black num-buffers=1 ! video/x-raw-yuv,format=(fourcc)"
        "I420,width=" +
        std::to_string(c.width) + ",height=" + std::to_string(c.height) + " ! cairotimeoverlay");
    ASSERT_EQ(p.play_to_end(), "");
    const auto frames = p.buffers();
    ASSERT_EQ(frames.size(), 1u);
    const Band band = band_of(frames[0].get(), c.width, c.height);
    // A 20-point monospace font: a band of some 20 rows (clipped by short frames).
    EXPECT_GE(band.rows, std::min(c.height, 15));
    EXPECT_LE(band.rows, 30);
    // The glyphs start some rows below the band's top.
    EXPECT_EQ(band.text, c.height >= 16);
    if (c.width == 320) {
      // "00:00:00.000" is narrower than the frame: the band ends with the text.
      EXPECT_GT(band.columns, 60);
      EXPECT_LT(band.columns, 200);
    } else {
      EXPECT_EQ(band.columns, c.width);
    }
  }
}

}  // namespace
}  // namespace pmf::cairo::test
