// Each scope in a real pipeline behind a test tone cut into buffers of one frame's audio:
// frames at the caps' rate, each with light in it, of the size the caps give.
#include "tests/support/pmf_test_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace pmf::audiovisualizers::test {
namespace {

using pmf::test::CapturePipeline;

class Scopes : public testing::TestWithParam<const char *> {};

TEST_P(Scopes, DrawFramesWithLightAtTheCapsRate) {
  CapturePipeline pipeline(
      std::string("audiotestsrc wave=sine freq=880 num-buffers=6 samplesperbuffer=4410 ! "
                  "audioconvert ! audio/x-raw-int, channels=(int)2 ! ") +
      GetParam() +
      " shader=none ! video/x-raw-rgb, width=(int)64, height=(int)48, "
      "framerate=(fraction)10/1");
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  // Six buffers of one frame's audio each (4410 samples at 44100 Hz). Each call draws the
  // block kept from the call before again, at the new buffer's time, then the new one: the
  // frames step through the stream 100 ms at a time, some times twice.
  ASSERT_GE(buffers.size(), 6u);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    PmfBuffer *frame = buffers[i].get();
    ASSERT_EQ(PMF_BUFFER_SIZE(frame), 64u * 48 * 4);
    EXPECT_EQ(PMF_BUFFER_DURATION(frame), 100 * PMF_MSECOND);
    if (i > 0) {
      const PmfClockTime step =
          PMF_BUFFER_TIMESTAMP(frame) - PMF_BUFFER_TIMESTAMP(buffers[i - 1].get());
      EXPECT_TRUE(step == 0 || step == 100 * PMF_MSECOND) << step;
    }
    std::size_t lit = 0;
    for (guint at = 0; at < PMF_BUFFER_SIZE(frame); at += 4)
      lit += (PMF_BUFFER_DATA(frame)[at] | PMF_BUFFER_DATA(frame)[at + 1] |
              PMF_BUFFER_DATA(frame)[at + 2]) != 0;
    EXPECT_GT(lit, 0u) << GetParam() << " frame " << i;
  }
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers.back().get()), 600 * PMF_MSECOND);
}

INSTANTIATE_TEST_SUITE_P(AudioVisualizers, Scopes,
                         testing::Values("wavescope", "spacescope", "spectrascope", "synaescope"),
                         [](const testing::TestParamInfo<const char *> &scope) {
                           return std::string(scope.param);
                         });

}  // namespace
}  // namespace pmf::audiovisualizers::test
