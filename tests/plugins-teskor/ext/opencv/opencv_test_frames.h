// Frames for the opencv module's element tests: raw 24-bit RGB files of noise that tests feed
// through filesrc and videoparse, and dense images of captured frames.
#pragma once

#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <opencv2/core.hpp>

#include <string>

namespace pmf::opencv::test {

inline std::size_t rgb_stride(int width) {
  return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}

// |frames| frames of |width| x |height| noise (seeded, so the same every run), rows padded to
// 4 bytes; written to |dir| as "noise.rgb".
inline std::string noise_file(const pmf::test::TempDir &dir, int width, int height,
                              int frames = 1) {
  cv::Mat noise(height * frames, width, CV_8UC3);
  cv::RNG rng(12345);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  std::string bytes;
  for (int y = 0; y < height * frames; y++) {
    std::string row(reinterpret_cast<const char *>(noise.ptr(y)), width * 3);
    row.resize(rgb_stride(width), '\0');
    bytes += row;
  }
  return dir.write_file("noise.rgb", bytes);
}

inline std::string raw_source(const std::string &file, int width, int height) {
  return "filesrc location=" + file + " ! videoparse format=rgb width=" + std::to_string(width) +
         " height=" + std::to_string(height) + " framerate=25/1";
}

// A dense copy of the 24-bit RGB frame in |buffer|.
inline cv::Mat rgb_image(PmfBuffer *buffer, int width, int height) {
  return cv::Mat(height, width, CV_8UC3, PMF_BUFFER_DATA(buffer), rgb_stride(width)).clone();
}

}  // namespace pmf::opencv::test
