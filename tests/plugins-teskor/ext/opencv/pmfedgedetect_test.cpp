// "edgedetect" in real pipelines: the edges as the library's Canny detector finds them, as a
// mask over the picture or white on black, in new buffers with the input's times; even
// apertures are refused.

#include "tests/plugins-teskor/ext/opencv/opencv_test_frames.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace pmf::opencv::test {
namespace {

using pmf::test::CapturePipeline;

// Captures the plain picture once, then rebuilds the expected output from it with the library for
// each pairing of mask mode and aperture. The first output frame is compared by pixels, the second
// by its times. A separate test follows the aperture property through a run of accepted and
// refused values.
constexpr int kWidth = 45;
constexpr int kHeight = 31;

// The size is spelled out in the caps and must stay equal to kWidth and kHeight. Two buffers are
// needed because only the second has a time other than zero: 1/25 s.
std::string source() {
  return "videotestsrc pattern=zone-plate num-buffers=2 ! video/x-raw-rgb,bpp=24,depth=24,"
         "width=45,height=31,framerate=25/1";
}

TEST(EdgeDetect, DrawsTheEdgesTheLibraryFinds) {
  CapturePipeline plain(source());
  ASSERT_EQ(plain.play_to_end(), "");
  const cv::Mat input = rgb_image(plain.buffers().at(0).get(), kWidth, kHeight);
  for (bool mask : {true, false}) {
    for (int aperture : {3, 7}) {
      SCOPED_TRACE(testing::Message() << "mask " << mask << " aperture " << aperture);
      CapturePipeline p(source() + " ! edgedetect threshold1=40 threshold2=120 aperture=" +
                        std::to_string(aperture) + (mask ? "" : " mask=false"));
      ASSERT_EQ(p.play_to_end(), "");
      const auto out = p.buffers();
      ASSERT_EQ(out.size(), 2u);
      // Starting from black matters for the masked case, where copyTo writes only the pixels on an
      // edge.
      cv::Mat gray, edge, expected = cv::Mat::zeros(kHeight, kWidth, CV_8UC3);
      cv::cvtColor(input, gray, cv::COLOR_RGB2GRAY);
      cv::Canny(gray, edge, 40, 120, aperture);
      if (mask)
        input.copyTo(expected, edge);
      else
        cv::cvtColor(edge, expected, cv::COLOR_GRAY2RGB);
      EXPECT_EQ(cv::norm(rgb_image(out[0].get(), kWidth, kHeight), expected, cv::NORM_INF), 0);
      // Without any edges, two black pictures would match and prove nothing.
      EXPECT_GT(cv::countNonZero(edge), 0);
      // New buffers with the input's times and caps.
      EXPECT_NE(PMF_BUFFER_DATA(out[0].get()), PMF_BUFFER_DATA(plain.buffers()[0].get()));
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1].get()), PMF_SECOND / 25);
      EXPECT_EQ(PMF_BUFFER_DURATION(out[1].get()), PMF_SECOND / 25);
      EXPECT_NE(PMF_BUFFER_CAPS(out[1].get()), nullptr);
    }
  }
}

TEST(EdgeDetect, RefusesEvenApertures) {
  ObjectRef<PmfElement> ed(kAdopt, pmf_element_factory_make("edgedetect", nullptr));
  pmf_object_ref_sink(ed.get());
  // One element serves all three steps, so their order counts: 4 leaves the default 3, 5 is taken,
  // and 6 then leaves 5.
  for (const auto &[set, kept] : {std::pair{4, 3}, std::pair{5, 5}, std::pair{6, 5}}) {
    g_object_set(ed.get(), "aperture", set, nullptr);
    int got = 0;
    g_object_get(ed.get(), "aperture", &got, nullptr);
    EXPECT_EQ(got, kept) << set;
  }
}

}  // namespace
}  // namespace pmf::opencv::test
