// Fuzz target: the Haar cascade loader over hostile files. Whatever it accepts is a cascade the
// evaluator can walk without leaving its tables or its window: every accepted cascade is run
// over a small image at every position.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/ext/opencv/haar_cascade.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  std::string error;
  const auto cascade = pmf::opencv::parse_haar_cascade(
      std::string_view(reinterpret_cast<const char *>(data), size), &error);
  if (!cascade) {
    PMF_FUZZ_CHECK(!error.empty());
    return 0;
  }
  PMF_FUZZ_CHECK(cascade->width >= 3 && cascade->height >= 3);
  if (cascade->width > 64 || cascade->height > 64)
    return 0;
  cv::Mat image(cascade->height + 3, cascade->width + 2, CV_8UC1);
  for (int y = 0; y < image.rows; y++) {
    for (int x = 0; x < image.cols; x++)
      image.at<uchar>(y, x) = static_cast<uchar>((x * 37 + y * 11) & 0xff);
  }
  const pmf::opencv::HaarImage sums(image);
  for (int y = 0; y + cascade->height <= image.rows; y++) {
    for (int x = 0; x + cascade->width <= image.cols; x++)
      sums.passes(*cascade, x, y);
  }
  pmf::opencv::HaarDetectParams params;
  params.min_neighbors = 0;
  pmf::opencv::haar_detect(*cascade, image, params);
  return 0;
}
