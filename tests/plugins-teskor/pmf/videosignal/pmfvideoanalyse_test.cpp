// videoanalyse: brightness and variance over memory (black, white, half and half, padded
// rows), and its messages in a pipeline, with "message" off posting none.

#include "plugins-teskor/pmf/videosignal/pmfvideoanalyse.h"
#include "tests/support/pmf_test_launch.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace pmf::videosignal::test {
namespace {

// Builds a luma plane whose columns below width / 2 hold one value and the rest another. With an
// odd width the right part gets the extra column.
std::vector<guint8> plane(int width, int height, int left, int right) {
  // Rounds the row length up to a multiple of 4: 6 becomes 8 and 10 becomes 12, so both widths
  // used below have two padding bytes a row.
  const int stride = (width + 3) / 4 * 4;
  std::vector<guint8> p(static_cast<size_t>(stride) * height, 77);  // padding bytes
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++)
      p[y * stride + x] = static_cast<guint8>(x < width / 2 ? left : right);
  }
  return p;
}

TEST(VideoAnalyse, BrightnessAndVariance) {
  struct Case {
    int width, left, right;
    double mean, variance;
  };
  // For half black and half white the mean is 127.5 / 255 = 0.5, but the expected variance is
  // taken around a whole number. Around 127 the deviations are 127 and 128, their mean square is
  // 16256.5, and dividing by 255 squared (65025) gives slightly more than 0.25.
  for (const Case &c : {Case{6, 0, 0, 0.0, 0.0}, Case{6, 255, 255, 1.0, 0.0},
                        Case{6, 0, 255, 0.5, (127.0 * 127 + 128.0 * 128) / 2 / 65025},
                        Case{10, 0, 255, 0.5, (127.0 * 127 + 128.0 * 128) / 2 / 65025}}) {
    const std::vector<guint8> p = plane(c.width, 5, c.left, c.right);
    // No stride is passed, so the plane's row rounding has to match the one analyse_luma works out
    // from the width.
    const Brightness b = analyse_luma(p.data(), c.width, 5);
    EXPECT_DOUBLE_EQ(b.mean, c.mean) << c.width << " " << c.left << " " << c.right;
    EXPECT_DOUBLE_EQ(b.variance, c.variance) << c.width << " " << c.left << " " << c.right;
  }
}

// Atomic because a sync handler runs in the thread that posts the message, while the test reads
// the count from its own.
std::atomic<int> analyse_messages{0};

PmfBusSyncReply count_messages(PmfBus *, PmfMessage *message, gpointer) noexcept {
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
      pmf_structure_has_name(pmf_message_get_structure(message), "PmfVideoAnalyse"))
    analyse_messages++;
  // PASS leaves the message on the bus for whoever reads it next.
  return PMF_BUS_PASS;
}

TEST(VideoAnalyse, OneMessagePerFrameUnlessSwitchedOff) {
  for (const char *message : {"true", "false"}) {
    // The counter outlives a pass, so without the reset the "false" pass would still see the 3
    // from "true".
    analyse_messages = 0;
    pmf::test::LaunchPipeline p(std::string("videotestsrc num-buffers=3 ! "
                                            "video/x-raw-yuv,format=(fourcc)YV12,width=30,"
                                            "height=10 ! videoanalyse message=") +
                                message + " ! fakesink name=sink");
    pmf_bus_set_sync_handler(p.bus(), count_messages, nullptr);
    ASSERT_EQ(p.play_to_end(), "");
    EXPECT_EQ(analyse_messages.load(), std::string(message) == "true" ? 3 : 0);
  }
}

}  // namespace
}  // namespace pmf::videosignal::test
