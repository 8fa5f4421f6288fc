// The Dirac encoder's pure pieces: pictures as packed planes, the stream header from the first
// coded unit, granule positions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plugins-teskor/ext/dirac/dirac_stream.h"

namespace pmf::dirac::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DiracPlanes, PackedFormatsBecomePlanes) {
  // YUY2 4x1: Y0 U0 Y1 V0 Y2 U1 Y3 V1.
  const Bytes yuy2 = {10, 20, 11, 30, 12, 21, 13, 31};
  EXPECT_EQ(packed_planes(PMF_VIDEO_FORMAT_YUY2, 4, 1, yuy2),
            (Bytes{10, 11, 12, 13, 20, 21, 30, 31}));
  // UYVY 4x1: U0 Y0 V0 Y1 U1 Y2 V1 Y3.
  const Bytes uyvy = {20, 10, 30, 11, 21, 12, 31, 13};
  EXPECT_EQ(packed_planes(PMF_VIDEO_FORMAT_UYVY, 4, 1, uyvy),
            (Bytes{10, 11, 12, 13, 20, 21, 30, 31}));
  // AYUV 4x2: 24 bytes, 8 Y, 8 U, 8 V, alpha dropped.
  Bytes ayuv;
  for (int i = 0; i < 8; ++i)
    ayuv.insert(ayuv.end(), {255, std::uint8_t(i), std::uint8_t(100 + i), std::uint8_t(200 + i)});
  const Bytes planes = packed_planes(PMF_VIDEO_FORMAT_AYUV, 4, 2, ayuv);
  ASSERT_EQ(planes.size(), 24u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(planes[i], i);
    EXPECT_EQ(planes[8 + i], 100 + i);
    EXPECT_EQ(planes[16 + i], 200 + i);
  }
}

TEST(DiracPlanes, OddSizesDropRowPaddingAndRoundChromaUp) {
  // YUY2 3x2: rows of 8 bytes (padded from 6), chroma 2 wide.
  const Bytes yuy2 = {1, 50, 2, 60, 3, 51, 0, 61, 4, 52, 5, 62, 6, 53, 0, 63};
  EXPECT_EQ(packed_planes(PMF_VIDEO_FORMAT_YUY2, 3, 2, yuy2),
            (Bytes{1, 2, 3, 4, 5, 6, 50, 51, 52, 53, 60, 61, 62, 63}));
  // I420 5x3: Y rows padded to 8, chroma 3x2 padded to 4.
  const int size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, 5, 3);
  Bytes i420(std::size_t(size), 0xee);
  for (int c = 0; c < 3; ++c) {
    const int w = c ? 3 : 5, h = c ? 2 : 3;
    const int stride = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, c, 5);
    const int offset = pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, c, 5, 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        i420[std::size_t(offset + y * stride + x)] = std::uint8_t(c * 100 + y * 10 + x);
  }
  EXPECT_FALSE(already_packed(PMF_VIDEO_FORMAT_I420, 5, 3));
  EXPECT_TRUE(already_packed(PMF_VIDEO_FORMAT_I420, 16, 8));
  const Bytes planes = packed_planes(PMF_VIDEO_FORMAT_I420, 5, 3, i420);
  ASSERT_EQ(planes.size(), 15u + 2 * 6u);
  EXPECT_EQ(planes[5 + 2], 12);        // Y row 1, column 2
  EXPECT_EQ(planes[15 + 3 + 1], 111);  // U row 1, column 1
  EXPECT_EQ(planes[21 + 2], 202);      // V row 0, column 2
  // Short frames and other formats give nothing.
  EXPECT_TRUE(packed_planes(PMF_VIDEO_FORMAT_I420, 5, 3, {i420.data(), i420.size() - 1}).empty());
  EXPECT_TRUE(packed_planes(PMF_VIDEO_FORMAT_RGB, 1, 1, Bytes(4)).empty());
}

TEST(DiracStreamHeader, HoldsTheWholeLeadingUnitAndAnEndUnitPointingBack) {
  // A sequence header unit of 20 bytes (next-parse offset 20, previous 0), then a picture.
  Bytes first = {'B', 'B', 'C', 'D', 0x00, 0, 0, 0, 20, 0, 0, 0, 0};
  first.resize(20, 0x77);
  first.insert(first.end(), {'B', 'B', 'C', 'D', 0xe8, 0, 0, 0, 0, 0, 0, 0, 20, 1, 2, 3});
  const Bytes header = stream_header(first);
  ASSERT_EQ(header.size(), 33u);
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 20, header.begin()));
  EXPECT_EQ(Bytes(header.begin() + 20, header.end()),
            (Bytes{'B', 'B', 'C', 'D', 0x10, 0, 0, 0, 0, 0, 0, 0, 20}));
  // A unit claiming more than the data, or being the last, ends with the data.
  Bytes lone = {'B', 'B', 'C', 'D', 0x00, 0, 0, 1, 0, 0, 0, 0, 0, 9};
  EXPECT_EQ(stream_header(lone).size(), lone.size() + 13);
  EXPECT_EQ(stream_header({}).size(), 13u);
}

TEST(DiracGranule, PositionsAsTheStreamDefinesThem) {
  struct Case {
    std::uint64_t offset;
    int pfn, dfn, dist;
    std::uint64_t expected;
  } cases[] = {
      {100, 0, 0, 0, std::uint64_t(100) << 31},
      {0, 3, 1, 2, (std::uint64_t(2) << 31) + (4u << 9) + 2},
      {0, 0, 0, 300, (std::uint64_t(1) << 22) + 44},  // distance split at 8 bits
      {10, 5, 5, 0, std::uint64_t(20) << 31},
  };
  for (const Case &c : cases)
    EXPECT_EQ(granulepos(c.offset, c.pfn, c.dfn, c.dist), c.expected)
        << c.offset << " " << c.pfn << " " << c.dfn << " " << c.dist;
}

}  // namespace
}  // namespace pmf::dirac::test
