// "faceblur" in real pipelines: on the astronaut portrait only the face changes; frames without
// faces pass as they came.

#include "plugins-teskor/ext/opencv/haar_cascade.h"

#include "tests/plugins-teskor/ext/opencv/opencv_test_frames.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"

#include <pmf/pmf.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace pmf::opencv::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::TempDir;

// Compares captured frames with and without the element, so that whatever differs is the element's
// doing. The portrait is first decoded to a headerless raw file, which is why this side length has
// to match the picture. The position and size of the changed area are then tested, while the
// picture without a face must match exactly.
constexpr int kSize = 512;

TEST(FaceBlur, BlursOnlyTheFace) {
  // Declared before the pipelines, so it is destroyed after them, once they have finished with the
  // file.
  TempDir dir;
  const std::string raw = dir.path("astronaut.rgb");
  const auto run =
      pmf::test::run_program({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-y", "-i",
                              "/usr/lib/python3/dist-packages/skimage/data/astronaut.png", "-f",
                              "rawvideo", "-pix_fmt", "rgb24", raw},
                             {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  CapturePipeline plain(raw_source(raw, kSize, kSize));
  ASSERT_EQ(plain.play_to_end(), "");
  CapturePipeline p(raw_source(raw, kSize, kSize) + " ! faceblur");
  ASSERT_EQ(p.play_to_end(), "");
  const cv::Mat in = rgb_image(plain.buffers().at(0).get(), kSize, kSize);
  const cv::Mat out = rgb_image(p.buffers().at(0).get(), kSize, kSize);
  cv::Mat diff;
  cv::absdiff(in, out, diff);
  cv::Mat changed;
  cv::cvtColor(diff, changed, cv::COLOR_RGB2GRAY);
  // The box encloses every non-zero pixel of the difference, so a single stray change far from the
  // face would stretch it past the limits below.
  const cv::Rect box = cv::boundingRect(changed);
  ASSERT_FALSE(box.empty());
  // The changes lie around the face, which holds the point between the eyes.
  EXPECT_TRUE(box.contains(cv::Point(225, 115)));
  EXPECT_LT(box.width, 200);
  EXPECT_LT(box.height, 200);
}

TEST(FaceBlur, FramesWithoutFacesPassUnchanged) {
  // Colour bars hold no face, so the largest difference between the two captures has to be 0.
  const std::string source =
      "videotestsrc pattern=smpte num-buffers=1 ! video/x-raw-rgb,bpp=24,depth=24,width=160,"
      "height=120";
  CapturePipeline plain(source);
  ASSERT_EQ(plain.play_to_end(), "");
  CapturePipeline p(source + " ! faceblur");
  ASSERT_EQ(p.play_to_end(), "");
  EXPECT_EQ(cv::norm(rgb_image(p.buffers().at(0).get(), 160, 120),
                     rgb_image(plain.buffers().at(0).get(), 160, 120), cv::NORM_INF),
            0);
}

}  // namespace
}  // namespace pmf::opencv::test
