// Pyramid segmentation over images made here: flat regions keep their colours, noise within the
// thresholds is smoothed into its region, any size works at every level.

#include "plugins-teskor/ext/opencv/pyramid_segmentation.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <set>

namespace pmf::opencv::test {
namespace {

// Two halves, dark red and light blue, with a little noise.
cv::Mat halves(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  image(cv::Rect(0, 0, width / 2, height)).setTo(cv::Scalar(120, 20, 20));
  image(cv::Rect(width / 2, 0, width - width / 2, height)).setTo(cv::Scalar(20, 20, 200));
  cv::Mat noise(height, width, CV_8UC3);
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 4);
  image += noise;
  return image;
}

std::set<std::tuple<int, int, int>> colors(const cv::Mat &image) {
  std::set<std::tuple<int, int, int>> out;
  for (int y = 0; y < image.rows; y++) {
    for (int x = 0; x < image.cols; x++) {
      const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
      out.insert({p[0], p[1], p[2]});
    }
  }
  return out;
}

TEST(PyramidSegmentation, GivesEachRegionOneColourAtEveryLevelAndSize) {
  for (const cv::Size size : {cv::Size(64, 48), cv::Size(37, 23), cv::Size(1, 1)}) {
    for (int level = 0; level <= 4; level++) {
      SCOPED_TRACE(testing::Message() << size << " level " << level);
      const cv::Mat in = halves(size.width, size.height);
      cv::Mat out;
      pyramid_segment(in, out, level, 50, 60);
      ASSERT_EQ(out.size(), in.size());
      ASSERT_EQ(out.type(), in.type());
      const auto got = colors(out);
      EXPECT_EQ(got.size(), size.width > 1 ? 2u : 1u);
      if (size.width == 1)
        continue;  // the one pixel belongs to the right half
      // Each half keeps (nearly) its colour.
      const cv::Vec3b left = out.at<cv::Vec3b>(0, 0);
      EXPECT_NEAR(left[0], 121, 2);
      EXPECT_NEAR(left[2], 21, 2);
    }
  }
}

TEST(PyramidSegmentation, ClustersSegmentsWithinTheSecondThreshold) {
  const cv::Mat in = halves(32, 16);
  cv::Mat out;
  // The halves differ by 100 + 180 = 280: a second threshold above that joins them.
  pyramid_segment(in, out, 2, 50, 300);
  EXPECT_EQ(colors(out).size(), 1u);
  // Without linking (threshold1 0, noise breaks every link) the clustering still merges the
  // near pixels of each half.
  pyramid_segment(in, out, 2, 0, 20);
  EXPECT_EQ(colors(out).size(), 2u);
}

TEST(PyramidSegmentation, TakesGreyImages) {
  cv::Mat in(10, 10, CV_8UC1, cv::Scalar(10));
  in(cv::Rect(5, 0, 5, 10)).setTo(200);
  cv::Mat out;
  pyramid_segment(in, out, 3, 50, 60);
  EXPECT_EQ(cv::norm(in, out, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace pmf::opencv::test
