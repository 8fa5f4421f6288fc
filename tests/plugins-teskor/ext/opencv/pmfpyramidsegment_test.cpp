// "pyramidsegment" in real pipelines: frames of any size come out segmented as the segmentation
// gives them, in new buffers with the input's times, frame after frame.

#include "plugins-teskor/ext/opencv/pyramid_segmentation.h"

#include "tests/plugins-teskor/ext/opencv/opencv_test_frames.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

namespace pmf::opencv::test {
namespace {

using pmf::test::CapturePipeline;

TEST(PyramidSegment, SegmentsEveryFrame) {
  for (int level : {0, 4}) {
    SCOPED_TRACE(level);
    const std::string source =
        "videotestsrc pattern=smpte num-buffers=3 ! video/x-raw-rgb,bpp=24,depth=24,width=37,"
        "height=23,framerate=25/1";
    CapturePipeline plain(source);
    ASSERT_EQ(plain.play_to_end(), "");
    CapturePipeline p(
        source + " ! pyramidsegment threshold1=30 threshold2=40 level=" + std::to_string(level));
    ASSERT_EQ(p.play_to_end(), "");
    const auto in = plain.buffers();
    const auto out = p.buffers();
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < out.size(); i++) {
      cv::Mat expected;
      pyramid_segment(rgb_image(in[i].get(), 37, 23), expected, level, 30, 40);
      EXPECT_EQ(cv::norm(rgb_image(out[i].get(), 37, 23), expected, cv::NORM_INF), 0);
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i].get()), i * PMF_SECOND / 25);
    }
  }
}

}  // namespace
}  // namespace pmf::opencv::test
