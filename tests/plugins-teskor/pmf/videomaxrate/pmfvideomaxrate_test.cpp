// videomaxrate behind videotestsrc at 30 frames per second: 15/1 downstream keeps 61 of 120
// frames in the expected pattern, 0/1 and no constraint keep all.

#include "tests/support/pmf_test_capture.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::videomaxrate::test {
namespace {

using pmf::test::CapturePipeline;

// Runs 120 frames through videomaxrate and identifies the survivors by number, worked out from
// their timestamps. kept_frames appends the caller's text to the pipeline, so a test sets the
// limit through the caps behind the element. Scaling rounds to the nearest: 66666666 ns at 30
// frames per second is 1.99999998, which has to read as frame 2.
std::vector<guint64> kept_frames(const std::string &downstream) {
  CapturePipeline p(
      "videotestsrc num-buffers=120 ! video/x-raw-yuv,format=(fourcc)I420,"
      "width=16,height=8,framerate=(fraction)30/1 ! videomaxrate" +
      downstream);
  EXPECT_EQ(p.play_to_end(), "");
  std::vector<guint64> frames;
  for (const auto &buffer : p.buffers())
    frames.push_back(
        pmf_util_uint64_scale_round(PMF_BUFFER_TIMESTAMP(buffer.get()), 30, PMF_SECOND));
  return frames;
}

TEST(VideoMaxRate, HalfTheRateKeeps61Of120) {
  const std::vector<guint64> frames = kept_frames(" ! video/x-raw-yuv,framerate=(fraction)15/1");
  ASSERT_EQ(frames.size(), 61u);
  const std::vector<guint64> start(frames.begin(), frames.begin() + 6);
  // Frames 2 and 3 are neighbours, then the step is two: 0, 2 and the 59 odd numbers from 3 to 119
  // would make the 61.
  EXPECT_EQ(start, (std::vector<guint64>{0, 2, 3, 5, 7, 9}));
}

TEST(VideoMaxRate, RateZeroAndNoConstraintKeepEveryFrame) {
  EXPECT_EQ(kept_frames(" ! video/x-raw-yuv,framerate=(fraction)0/1").size(), 120u);
  EXPECT_EQ(kept_frames("").size(), 120u);
}

}  // namespace
}  // namespace pmf::videomaxrate::test
