// "cairooverlay" in real pipelines: what the "draw" handler paints lands in the frame with the
// buffer's times, "caps-changed" reports the caps, and a handler that draws nothing leaves the
// frames as they came.

#include "tests/support/pmf_test_capture.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <cairo.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace pmf::cairo::test {
namespace {

using pmf::test::CapturePipeline;

// The caps in pipeline() and the addressing in pixel() share this size, so the two must change
// together.
constexpr int kWidth = 40;
constexpr int kHeight = 30;

std::string pipeline(int frames, const char *depth = "24") {
  // Only depth 32 has an alpha channel, held in the fourth byte of each pixel; at depth 24 that
  // byte is padding and gets no mask.
  const std::string alpha =
      std::string(depth) == "32" ? "alpha_mask=(int)0x000000ff," : std::string();
  // Endianness 4321 is big-endian, so the top byte of a mask comes first in memory: blue is byte
  // 0, green byte 1 and red byte 2.
  return "videotestsrc pattern=black num-buffers=" + std::to_string(frames) +
         " ! video/x-raw-rgb,bpp=32,depth=" + depth + "," + alpha +
         "endianness=4321,red_mask=(int)0x0000ff00,green_mask=(int)0x00ff0000,"
         "blue_mask=(int)0xff000000,width=" +
         std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
         ",framerate=25/1 ! cairooverlay name=o";
}

// Filled by the signal handlers and read by the test body; the lock guards the lists, as handlers
// may run on a streaming thread. Set paint before playing.
struct Drawn {
  std::mutex lock;
  std::vector<std::pair<guint64, guint64>> times;
  std::vector<std::string> caps;
  bool paint = true;
};

// Paints a red 8 x 4 rectangle at (10, 5).
void on_draw(PmfElement *, cairo_t *cr, guint64 timestamp, guint64 duration,
             gpointer data) noexcept {
  auto *drawn = static_cast<Drawn *>(data);
  {
    std::lock_guard guard(drawn->lock);
    // Times are recorded before the paint check, so a call that draws nothing still counts.
    drawn->times.emplace_back(timestamp, duration);
    if (!drawn->paint)
      return;
  }
  cairo_set_source_rgb(cr, 1, 0, 0);
  // Whole-number edges cover full pixels, columns 10 to 17 and rows 5 to 8, so no blended edge
  // disturbs the exact colour checks.
  cairo_rectangle(cr, 10, 5, 8, 4);
  cairo_fill(cr);
}

void on_caps_changed(PmfElement *, PmfCaps *caps, gpointer data) noexcept {
  auto *drawn = static_cast<Drawn *>(data);
  // The string is allocated for the caller; the list keeps its own copy, so it is freed below.
  gchar *text = pmf_caps_to_string(caps);
  std::lock_guard guard(drawn->lock);
  drawn->caps.emplace_back(text);
  g_free(text);
}

std::vector<int> pixel(PmfBuffer *frame, int x, int y) {
  // Rows are 40 x 4 = 160 bytes with no padding. Nothing checks the bounds: x must be below kWidth
  // and y below kHeight.
  const guint8 *p = PMF_BUFFER_DATA(frame) + (y * kWidth + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(CairoOverlay, TheHandlersDrawingLandsInTheFrame) {
  for (const char *depth : {"24", "32"}) {
    SCOPED_TRACE(depth);
    CapturePipeline p(pipeline(2, depth));
    Drawn drawn;
    g_signal_connect(p.element("o"), "draw", G_CALLBACK(on_draw), &drawn);
    g_signal_connect(p.element("o"), "caps-changed", G_CALLBACK(on_caps_changed), &drawn);
    ASSERT_EQ(p.play_to_end(), "");
    const auto frames = p.buffers();
    ASSERT_EQ(frames.size(), 2u);
    for (const auto &frame : frames) {
      // BGRx / BGRA: red is the third byte.
      EXPECT_EQ(pixel(frame.get(), 10, 5)[2], 255);
      // The last pixel inside the rectangle: 10 + 8 - 1 and 5 + 4 - 1.
      EXPECT_EQ(pixel(frame.get(), 17, 8)[2], 255);
      EXPECT_EQ(pixel(frame.get(), 10, 5)[0], 0);
      // This pixel and the next two lie just outside the left, right and bottom edges and must
      // stay black.
      EXPECT_EQ(pixel(frame.get(), 9, 5)[2], 0);
      EXPECT_EQ(pixel(frame.get(), 18, 8)[2], 0);
      EXPECT_EQ(pixel(frame.get(), 10, 9)[2], 0);
    }
    std::lock_guard guard(drawn.lock);
    // At 25 frames a second each frame lasts 40 ms, so the second starts at 40 ms.
    EXPECT_EQ(drawn.times, (std::vector<std::pair<guint64, guint64>>{
                               {0, PMF_SECOND / 25}, {PMF_SECOND / 25, PMF_SECOND / 25}}));
    // Two frames share the same caps, so the signal must come once, not once per frame.
    ASSERT_EQ(drawn.caps.size(), 1u);
    EXPECT_NE(drawn.caps[0].find("width=(int)40"), std::string::npos) << drawn.caps[0];
  }
}

TEST(CairoOverlay, AHandlerThatDrawsNothingLeavesTheFramesUnchanged) {
  // The reference frame comes from the same source without the overlay. The default pattern is
  // used instead of black, so that a cleared or altered frame would show.
  CapturePipeline plain(
      "videotestsrc num-buffers=1 ! video/x-raw-rgb,bpp=32,depth=24,endianness=4321,"
      "red_mask=(int)0x0000ff00,green_mask=(int)0x00ff0000,blue_mask=(int)0xff000000,"
      "width=40,height=30");
  ASSERT_EQ(plain.play_to_end(), "");
  CapturePipeline p(
      "videotestsrc num-buffers=1 ! video/x-raw-rgb,bpp=32,depth=24,endianness=4321,"
      "red_mask=(int)0x0000ff00,green_mask=(int)0x00ff0000,blue_mask=(int)0xff000000,"
      "width=40,height=30 ! cairooverlay name=o");
  Drawn drawn;
  drawn.paint = false;
  g_signal_connect(p.element("o"), "draw", G_CALLBACK(on_draw), &drawn);
  ASSERT_EQ(p.play_to_end(), "");
  const auto want = plain.buffers();
  const auto got = p.buffers();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(want.size(), 1u);
  // Equal sizes are required first, as memcmp would otherwise read past the shorter frame.
  ASSERT_EQ(PMF_BUFFER_SIZE(got[0].get()), PMF_BUFFER_SIZE(want[0].get()));
  EXPECT_EQ(memcmp(PMF_BUFFER_DATA(got[0].get()), PMF_BUFFER_DATA(want[0].get()),
                   PMF_BUFFER_SIZE(want[0].get())),
            0);
}

}  // namespace
}  // namespace pmf::cairo::test
