// The whole-frame fast paths: which pairs take one, and that each writes the very frame the
// generic line chain writes, at even and odd sizes down to a single pixel, whatever the
// destination held before, with every kernel variant this processor runs. Frames are exactly
// their format's size, so the sanitizers see any access past a frame.

#include <pmf/colorspace/colorspace_kernel_variant.h>

#include "tests/libs/pmf/colorspace/colorspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace pmf::colorspace {

// Names the variant in the messages of a failing test.
void PrintTo(KernelVariant variant, std::ostream *out) {
  *out << kernel_variant_name(variant);
}

namespace test {
namespace {

struct Pair {
  PmfVideoFormat from, to;
};

// Every pair with a fast path. The pairs to RGB take it with BT.470-6 YUV only.
constexpr PmfVideoFormat kYuvLayouts[] = {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YUY2,
                                          PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_AYUV,
                                          PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_Y444};
constexpr PmfVideoFormat kRgb32[] = {
    PMF_VIDEO_FORMAT_ARGB, PMF_VIDEO_FORMAT_BGRA, PMF_VIDEO_FORMAT_xRGB, PMF_VIDEO_FORMAT_BGRx,
    PMF_VIDEO_FORMAT_ABGR, PMF_VIDEO_FORMAT_RGBA, PMF_VIDEO_FORMAT_xBGR, PMF_VIDEO_FORMAT_RGBx};

std::vector<Pair> fast_pairs() {
  std::vector<Pair> pairs;
  for (PmfVideoFormat from : kYuvLayouts) {
    for (PmfVideoFormat to : kYuvLayouts) {
      if (from != to)
        pairs.push_back({from, to});
    }
  }
  for (PmfVideoFormat to : kRgb32)
    pairs.push_back({PMF_VIDEO_FORMAT_AYUV, to});
  pairs.push_back({PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_BGRA});
  return pairs;
}

std::string name(const Pair &pair, int width, int height) {
  return format_name(pair.from) + " -> " + format_name(pair.to) + " " + std::to_string(width) +
         "x" + std::to_string(height);
}

// |source| through the converter's own routine and through the generic chain, each into a
// destination that held |fill| before.
void expect_same_as_generic(ColorspaceConvert *convert, const std::vector<std::uint8_t> &source,
                            std::uint8_t fill, const std::string &what) {
  const int width = convert->width, height = convert->height;
  std::vector<std::uint8_t> fast = make_frame(convert->to_format, width, height, fill);
  std::vector<std::uint8_t> generic = fast;
  colorspace_convert_convert(convert, fast.data(), source.data());
  colorspace_convert_generic(convert, generic.data(), source.data());
  ASSERT_EQ(fast, generic) << what << ", destination filled with " << int(fill);
}

// Runs the test once per kernel variant, the processor's best one restored at the end.
class FastPathVariants : public testing::TestWithParam<KernelVariant> {
 protected:
  void SetUp() override { force_kernel_variant(GetParam()); }
  void TearDown() override { force_kernel_variant(supported_kernel_variants().back()); }
};

INSTANTIATE_TEST_SUITE_P(Kernels, FastPathVariants, testing::ValuesIn(supported_kernel_variants()),
                         [](const testing::TestParamInfo<KernelVariant> &variant) {
                           return std::string(kernel_variant_name(variant.param));
                         });

TEST(FastPath, EveryPairOfTheTableTakesOne) {
  const std::vector<Pair> pairs = fast_pairs();
  ASSERT_EQ(pairs.size(), 39u);
  for (const Pair &pair : pairs) {
    auto convert = make_convert(pair.to, pair.from, 4, 4);
    EXPECT_NE(lookup_fastpath(convert.get()), nullptr) << name(pair, 4, 4);
  }
  auto other = make_convert(PMF_VIDEO_FORMAT_YV12, PMF_VIDEO_FORMAT_YUY2, 4, 4);
  EXPECT_EQ(lookup_fastpath(other.get()), nullptr);
}

// Sizes below, at and past the vector kernels' blocks (16 pairs, 32 pixels), so that both
// their loops and the plain tails run.
TEST_P(FastPathVariants, WritesTheFrameTheLineChainWritesAtEvenAndOddSizes) {
  const std::pair<int, int> sizes[] = {{1, 1},  {2, 2},  {1, 4},  {4, 1}, {2, 3},  {3, 2},
                                       {3, 5},  {5, 4},  {7, 3},  {6, 6}, {17, 9}, {64, 7},
                                       {31, 2}, {33, 3}, {65, 2}, {97, 3}};
  unsigned seed = 1;
  for (const Pair &pair : fast_pairs()) {
    for (auto [width, height] : sizes) {
      auto convert = make_convert(pair.to, pair.from, width, height);
      std::vector<std::uint8_t> source = make_frame(pair.from, width, height);
      fill_random(source, seed++);
      for (std::uint8_t fill : {0x00, 0xff})
        ASSERT_NO_FATAL_FAILURE(
            expect_same_as_generic(convert.get(), source, fill, name(pair, width, height)));
    }
  }
}

// Kernels that move AYUV pixels in pairs need 8-byte aligned rows; a frame that starts 4
// bytes off still converts, through the line routines. The vector kernels take frames at any
// address.
TEST_P(FastPathVariants, AFrameOffEightByteAlignmentConvertsAsWell) {
  constexpr int kWidth = 40, kHeight = 4;
  const Pair pairs[] = {{PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_YUY2},
                        {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_I420},
                        {PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_AYUV},
                        {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_Y444},
                        {PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_AYUV},
                        {PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_Y42B},
                        {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_BGRA}};
  for (const Pair &pair : pairs) {
    auto convert = make_convert(pair.to, pair.from, kWidth, kHeight);
    std::vector<std::uint8_t> source = make_frame(pair.from, kWidth, kHeight);
    fill_random(source, 3);
    std::vector<std::uint8_t> expected = make_frame(pair.to, kWidth, kHeight);
    colorspace_convert_generic(convert.get(), expected.data(), source.data());
    // Both frames 4 bytes into a larger allocation.
    std::vector<std::uint8_t> shifted_source(source.size() + 4);
    std::copy(source.begin(), source.end(), shifted_source.begin() + 4);
    std::vector<std::uint8_t> shifted_dest(expected.size() + 4);
    colorspace_convert_convert(convert.get(), shifted_dest.data() + 4, shifted_source.data() + 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), shifted_dest.begin() + 4))
        << name(pair, kWidth, kHeight);
  }
}

// Every (U, V) pair with lumas across the range, so that each clamp of the YCbCr to RGB
// arithmetic is reached.
TEST_P(FastPathVariants, RgbOutputMatchesTheMatrixForEveryChromaPair) {
  constexpr int kSize = 256;
  std::vector<std::uint8_t> ayuv = make_frame(PMF_VIDEO_FORMAT_AYUV, kSize, kSize);
  std::vector<std::uint8_t> i420 = make_frame(PMF_VIDEO_FORMAT_I420, kSize, kSize);
  const int chroma_stride = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, 1, kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t *p = ayuv.data() + 4 * (y * kSize + x);
      p[0] = static_cast<std::uint8_t>(x ^ y);
      p[1] = static_cast<std::uint8_t>(x * 7 + y * 3);
      p[2] = static_cast<std::uint8_t>(x);
      p[3] = static_cast<std::uint8_t>(y);
      i420[y * kSize + x] = p[1];
    }
  }
  // 4:2:0 chroma: 128 x 128 samples, spread over the whole range.
  const int u_offset =
      pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 1, kSize, kSize);
  const int v_offset =
      pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 2, kSize, kSize);
  for (int y = 0; y < kSize / 2; ++y) {
    for (int x = 0; x < kSize / 2; ++x) {
      i420[u_offset + y * chroma_stride + x] = static_cast<std::uint8_t>(2 * x + (y & 1));
      i420[v_offset + y * chroma_stride + x] = static_cast<std::uint8_t>(2 * y + (x & 1));
    }
  }
  for (PmfVideoFormat to : kRgb32) {
    auto convert = make_convert(to, PMF_VIDEO_FORMAT_AYUV, kSize, kSize);
    ASSERT_NO_FATAL_FAILURE(expect_same_as_generic(convert.get(), ayuv, 0, format_name(to)));
  }
  auto convert = make_convert(PMF_VIDEO_FORMAT_BGRA, PMF_VIDEO_FORMAT_I420, kSize, kSize);
  expect_same_as_generic(convert.get(), i420, 0, "I420 -> BGRA");
}

// The pairs between YUV layouts keep the samples, whatever the specs; the pairs to RGB need
// BT.470-6 and run the generic chain with another matrix.
TEST(FastPath, YuvPairsIgnoreTheSpecsAndRgbPairsNeedBt470) {
  constexpr int kWidth = 5, kHeight = 3;
  std::vector<std::uint8_t> source = make_frame(PMF_VIDEO_FORMAT_I420, kWidth, kHeight);
  fill_random(source, 7);
  ConvertPtr bt709(colorspace_convert_new(PMF_VIDEO_FORMAT_YUY2, COLOR_SPEC_YUV_BT470_6,
                                          PMF_VIDEO_FORMAT_I420, COLOR_SPEC_YUV_BT709, kWidth,
                                          kHeight));
  std::vector<std::uint8_t> kept = make_frame(PMF_VIDEO_FORMAT_YUY2, kWidth, kHeight);
  colorspace_convert_convert(bt709.get(), kept.data(), source.data());
  auto same_spec = make_convert(PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_I420, kWidth, kHeight);
  std::vector<std::uint8_t> expected = make_frame(PMF_VIDEO_FORMAT_YUY2, kWidth, kHeight);
  colorspace_convert_generic(same_spec.get(), expected.data(), source.data());
  EXPECT_EQ(kept, expected);

  const Pair to_rgb[] = {{PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_BGRA},
                         {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_ARGB}};
  for (const Pair &pair : to_rgb) {
    ConvertPtr convert(colorspace_convert_new(pair.to, COLOR_SPEC_RGB, pair.from,
                                              COLOR_SPEC_YUV_BT709, kWidth, kHeight));
    EXPECT_EQ(lookup_fastpath(convert.get()), nullptr) << name(pair, kWidth, kHeight);
  }
}

}  // namespace
}  // namespace test
}  // namespace pmf::colorspace
