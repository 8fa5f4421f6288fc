// The SSIM computation over memory, held byte for byte against a plain per-pixel
// transcription: window sizes 1, 10 and 11, both window types, both SSIM types, clipped border
// windows, widths that are not a multiple of 4, frames whose rows are computed in bands on
// several threads.

#include "plugins-teskor/pmf/videomeasure/ssim_compute.h"

#include "tests/plugins-teskor/pmf/videomeasure/ssim_reference.h"
#include "tests/support/pmf_case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::videomeasure::test {
namespace {

// Each case yields an original luma plane and a distorted copy of it, both scored through one
// window table built for that picture size, and the map and statistics must agree with
// reference_ssim. The canonical path first fills a plane of original means, which the scoring call
// then reads; the other path needs no such plane. Separate tests pin what a random-looking frame
// would not show clearly: identical input, the clipping of the window table, and the conversion of
// a score to a byte.
struct Case {
  const char *name;
  int width, height;
  int windowsize;
  bool gaussian;
  // When false, the reference takes 128 as the mean of both windows instead of computing weighted
  // means.
  bool canonical;
  // Amplitude: 20 shifts each pixel by -20 to 20 before clamping to 0..255, from a fixed seed, so
  // runs repeat exactly.
  int noise;
  bool blur;
};

class SsimComputeTest : public ::testing::TestWithParam<Case> {};

TEST_P(SsimComputeTest, MapAndStatisticsEqualTheTranscription) {
  const Case &c = GetParam();
  const std::vector<std::uint8_t> org = test_luma(c.width, c.height);
  const std::vector<std::uint8_t> mod = test_luma(c.width, c.height, c.noise, c.blur);
  const SsimWindows windows = build_ssim_windows(
      c.windowsize, c.gaussian ? SsimWindowType::kGaussian : SsimWindowType::kFlat, 1.5f, c.width,
      c.height);
  // Zeroed because the whole vector is compared, row padding included: width 37 has a stride of
  // 40, and the reference leaves those 3 bytes at 0.
  std::vector<std::uint8_t> map(org.size(), 0);
  SsimStats stats;
  if (c.canonical) {
    // One mean per pixel with no row padding, unlike the luma planes and the map.
    std::vector<float> means(static_cast<size_t>(c.width) * c.height);
    ssim_original_means(windows, org.data(), means.data());
    stats = ssim_canonical(windows, org.data(), means.data(), mod.data(), map.data());
  } else {
    stats = ssim_without_mu(windows, org.data(), mod.data(), map.data());
  }
  const ReferenceResult ref = reference_ssim(org.data(), mod.data(), c.width, c.height,
                                             c.windowsize, c.gaussian, 1.5f, c.canonical);
  EXPECT_EQ(map, ref.map);
  // Four units in the last place are tolerated here, while the map bytes must match exactly.
  EXPECT_FLOAT_EQ(stats.mean, ref.mean);
  EXPECT_FLOAT_EQ(stats.lowest, ref.lowest);
  EXPECT_FLOAT_EQ(stats.highest, ref.highest);
  if (c.noise || c.blur) {
    EXPECT_LT(stats.mean, 0.99f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SsimComputeTest,
    ::testing::Values(Case{"Gauss11Noise", 37, 23, 11, true, true, 20, false},
                      Case{"Gauss11Blur", 40, 30, 11, true, true, 0, true},
                      Case{"Gauss10Noise", 37, 23, 10, true, true, 20, false},
                      Case{"Flat1Noise", 37, 23, 1, false, true, 30, false},
                      Case{"Flat7Blur", 21, 9, 7, false, true, 0, true},
                      Case{"FixedMeanGauss11", 37, 23, 11, true, false, 20, true},
                      Case{"Gauss22Tiny", 5, 3, 22, true, true, 10, false},
                      // Tall enough for bands of rows on several threads.
                      Case{"Gauss11Bands", 83, 130, 11, true, true, 20, false},
                      Case{"FixedMeanBands", 61, 100, 11, true, false, 20, true}),
    pmf::test::CaseName());

TEST(SsimCompute, IdenticalFramesMapTo254Or255) {
  const int width = 37, height = 23;
  const std::vector<std::uint8_t> org = test_luma(width, height, 40);
  const SsimWindows windows =
      build_ssim_windows(11, SsimWindowType::kGaussian, 1.5f, width, height);
  std::vector<float> means(static_cast<size_t>(width) * height);
  ssim_original_means(windows, org.data(), means.data());
  std::vector<std::uint8_t> map(org.size(), 0);
  const SsimStats stats = ssim_canonical(windows, org.data(), means.data(), org.data(), map.data());
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // A score of 1 gives 128 + 127 = 255, and rounding just below 1 truncates to 254. Padding is
      // left out, as it holds no score.
      ASSERT_GE(map[y * ssim_stride(width) + x], 254) << x << "," << y;
    }
  }
  EXPECT_NEAR(stats.mean, 1.0f, 1e-5);
  EXPECT_NEAR(stats.lowest, 1.0f, 1e-5);
  EXPECT_NEAR(stats.highest, 1.0f, 1e-5);
}

TEST(SsimCompute, WindowTableClipsAtTheBorders) {
  // An even size reaches one pixel less left and up than right and down.
  const SsimWindows w = build_ssim_windows(10, SsimWindowType::kFlat, 1.5f, 20, 12);
  // Entries are row by row, y * width + x. Size 10 spans -4 to +5, so at (0, 0) four columns and
  // rows are cut off, leaving 6 x 6 weights of 1.
  const SsimWindowCache &corner = w.windows[0];
  EXPECT_EQ(corner.x_window_start, 0);
  EXPECT_EQ(corner.x_weight_start, 4);
  EXPECT_EQ(corner.x_window_end, 5);
  EXPECT_EQ(corner.y_weight_start, 4);
  EXPECT_FLOAT_EQ(corner.element_summ, 36.0f);
  const SsimWindowCache &inner = w.windows[6 * 20 + 10];
  EXPECT_EQ(inner.x_window_start, 6);
  EXPECT_EQ(inner.x_window_end, 15);
  EXPECT_FLOAT_EQ(inner.element_summ, 100.0f);
  const SsimWindowCache &last = w.windows[11 * 20 + 19];
  EXPECT_EQ(last.x_window_end, 19);
  EXPECT_EQ(last.y_window_end, 11);
  EXPECT_FLOAT_EQ(last.element_summ, 5.0f * 5.0f);
}

TEST(SsimCompute, MapByteKeepsTheLowEightBits) {
  // 128 * -1 + 127 is -1, whose low eight bits are 255, the same byte as a perfect score; -0.99
  // gives 0.28, truncated to 0.
  EXPECT_EQ(ssim_map_byte(-1.0f), 255);
  EXPECT_EQ(ssim_map_byte(-0.99f), 0);
  EXPECT_EQ(ssim_map_byte(0.0f), 127);
  EXPECT_EQ(ssim_map_byte(1.0f), 255);
  EXPECT_EQ(ssim_map_byte(0.9999f), 254);
}

}  // namespace
}  // namespace pmf::videomeasure::test
