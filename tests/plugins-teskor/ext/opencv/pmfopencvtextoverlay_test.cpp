// "opencvtextoverlay" in real pipelines: the text lands in its colour above its baseline point,
// the width scale stretches it, and empty text leaves the frames as they came.

#include "tests/plugins-teskor/ext/opencv/opencv_test_frames.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/pmf.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace pmf::opencv::test {
namespace {

using pmf::test::CapturePipeline;

constexpr int kWidth = 161;
constexpr int kHeight = 60;

const std::string kSource =
    "videotestsrc pattern=black num-buffers=1 ! video/x-raw-rgb,bpp=24,depth=24,width=161,"
    "height=60";

// The box of the pixels of |color| in the frame.
cv::Rect box_of(const cv::Mat &frame, cv::Vec3b color) {
  cv::Mat mask;
  cv::inRange(frame, color, color, mask);
  return cv::boundingRect(mask);
}

TEST(OpencvTextOverlay, DrawsTheTextInItsColourAboveItsPoint) {
  CapturePipeline narrow(kSource +
                         " ! opencvtextoverlay text=Hi xpos=10 ypos=40 colorR=200 "
                         "colorG=100 colorB=50");
  ASSERT_EQ(narrow.play_to_end(), "");
  const cv::Mat a = rgb_image(narrow.buffers().at(0).get(), kWidth, kHeight);
  const cv::Rect box = box_of(a, cv::Vec3b(200, 100, 50));
  ASSERT_FALSE(box.empty());
  EXPECT_GE(box.x, 9);
  EXPECT_LE(box.x, 14);
  // Above the baseline, less the pen reaching over it by its thickness.
  EXPECT_LE(box.y + box.height, 40 + 2);
  // Nothing else is drawn.
  EXPECT_EQ(cv::countNonZero(a.reshape(1)), 3 * cv::countNonZero([&] {
                                              cv::Mat m;
                                              cv::inRange(a, cv::Vec3b(200, 100, 50),
                                                          cv::Vec3b(200, 100, 50), m);
                                              return m;
                                            }()));

  CapturePipeline wide(kSource +
                       " ! opencvtextoverlay text=Hi xpos=10 ypos=40 colorR=200 "
                       "colorG=100 colorB=50 width=2");
  ASSERT_EQ(wide.play_to_end(), "");
  const cv::Rect wide_box =
      box_of(rgb_image(wide.buffers().at(0).get(), kWidth, kHeight), cv::Vec3b(200, 100, 50));
  EXPECT_NEAR(wide_box.width, 2 * box.width, 2);
  EXPECT_EQ(wide_box.height, box.height);
}

TEST(OpencvTextOverlay, EmptyTextLeavesFramesUnchanged) {
  CapturePipeline p(
      "videotestsrc pattern=smpte num-buffers=1 ! video/x-raw-rgb,bpp=24,depth=24,"
      "width=161,height=60 ! opencvtextoverlay");
  ASSERT_EQ(p.play_to_end(), "");
  CapturePipeline plain(
      "videotestsrc pattern=smpte num-buffers=1 ! video/x-raw-rgb,bpp=24,"
      "depth=24,width=161,height=60");
  ASSERT_EQ(plain.play_to_end(), "");
  EXPECT_EQ(cv::norm(rgb_image(p.buffers().at(0).get(), kWidth, kHeight),
                     rgb_image(plain.buffers().at(0).get(), kWidth, kHeight), cv::NORM_INF),
            0);
}

}  // namespace
}  // namespace pmf::opencv::test
