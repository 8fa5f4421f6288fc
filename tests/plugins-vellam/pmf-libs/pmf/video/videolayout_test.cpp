// Frame layouts of every raw-video format, checked against values worked out by hand from the
// formats' definitions: rows padded to 4 bytes, 4:2:0 planes allotted an even number of luma
// rows, subsampled components rounded up.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <array>

namespace {

using Four = std::array<int, 4>;

// Compares the layout functions with a table of expected strides, offsets, sizes and depths, then
// checks rules that should hold at other sizes too. Each array has one entry per component index:
// Y, U, V and alpha, or R, G, B and alpha, whatever their order in memory. Entries for components
// a format lacks are 0. Strides and offsets count bytes, component widths and heights count
// samples, and depths count bits. Later tests cover the kinds of format, frames too large to
// measure, and bad arguments.
struct Layout {
  const char *name;
  PmfVideoFormat format;
  int width;
  int height;
  Four stride;
  Four offset;
  Four pixel_stride;
  Four comp_width;
  Four comp_height;
  Four depth;
  int size;
};

// Frames of 7 x 5 pixels: width not a multiple of 2 or 4, height odd.
constexpr Four k8x3{8, 8, 8, 0};
// The names give the value and how many components have it. The same constant may fill different
// columns: k8x4 is a depth of 8 bits for RGBA but a pixel stride of 8 bytes for ARGB64.
constexpr Four k8x4{8, 8, 8, 8};
constexpr Four k7x3{7, 7, 7, 0};
constexpr Four k7x4{7, 7, 7, 7};
constexpr Four k5x3{5, 5, 5, 0};
constexpr Four k5x4{5, 5, 5, 5};
// As offsets this means that every component starts at byte 0, either because there is only one or
// because they share packed words, as in RGB16. As pixel strides, for v210 and UYVP, it means that
// samples do not follow each other at a fixed number of whole bytes.
constexpr Four kZero{0, 0, 0, 0};

// I420 at 7x5 shows the rules. Luma rows of 7 are padded to 8 bytes, and 5 rows are allotted as 6,
// so U starts at 8 * 6 = 48. Chroma is 4x3 after rounding up, so V starts at 48 + 4 * 3 = 60 and
// the frame ends at 72. YV12 has the same planes with the two chroma offsets exchanged, since the
// index follows the component and not its place in memory. Packed groups round up as well: UYVP
// keeps 2 pixels in 5 bytes, so 7 pixels take 4 groups, or 20 bytes.
constexpr Layout kLayouts[] = {
    // name, format, w, h, row strides, offsets, pixel strides, widths, heights, depths, size
    {"I420", PMF_VIDEO_FORMAT_I420, 7, 5, {8, 4, 4, 0}, {0, 48, 60, 0}, {1, 1, 1, 0}, {7, 4, 4, 0},
     {5, 3, 3, 0}, k8x3, 72},
    {"YV12", PMF_VIDEO_FORMAT_YV12, 7, 5, {8, 4, 4, 0}, {0, 60, 48, 0}, {1, 1, 1, 0}, {7, 4, 4, 0},
     {5, 3, 3, 0}, k8x3, 72},
    {"YUY2", PMF_VIDEO_FORMAT_YUY2, 7, 5, {16, 16, 16, 0}, {0, 1, 3, 0}, {2, 4, 4, 0},
     {7, 4, 4, 0}, k5x3, k8x3, 80},
    {"UYVY", PMF_VIDEO_FORMAT_UYVY, 7, 5, {16, 16, 16, 0}, {1, 0, 2, 0}, {2, 4, 4, 0},
     {7, 4, 4, 0}, k5x3, k8x3, 80},
    {"AYUV", PMF_VIDEO_FORMAT_AYUV, 7, 5, {28, 28, 28, 28}, {1, 2, 3, 0}, {4, 4, 4, 4}, k7x4,
     k5x4, k8x4, 140},
    {"RGBx", PMF_VIDEO_FORMAT_RGBx, 7, 5, {28, 28, 28, 0}, {0, 1, 2, 0}, {4, 4, 4, 0}, k7x3, k5x3,
     k8x3, 140},
    {"BGRx", PMF_VIDEO_FORMAT_BGRx, 7, 5, {28, 28, 28, 0}, {2, 1, 0, 0}, {4, 4, 4, 0}, k7x3, k5x3,
     k8x3, 140},
    {"xRGB", PMF_VIDEO_FORMAT_xRGB, 7, 5, {28, 28, 28, 0}, {1, 2, 3, 0}, {4, 4, 4, 0}, k7x3, k5x3,
     k8x3, 140},
    {"xBGR", PMF_VIDEO_FORMAT_xBGR, 7, 5, {28, 28, 28, 0}, {3, 2, 1, 0}, {4, 4, 4, 0}, k7x3, k5x3,
     k8x3, 140},
    {"RGBA", PMF_VIDEO_FORMAT_RGBA, 7, 5, {28, 28, 28, 28}, {0, 1, 2, 3}, {4, 4, 4, 4}, k7x4,
     k5x4, k8x4, 140},
    {"BGRA", PMF_VIDEO_FORMAT_BGRA, 7, 5, {28, 28, 28, 28}, {2, 1, 0, 3}, {4, 4, 4, 4}, k7x4,
     k5x4, k8x4, 140},
    {"ARGB", PMF_VIDEO_FORMAT_ARGB, 7, 5, {28, 28, 28, 28}, {1, 2, 3, 0}, {4, 4, 4, 4}, k7x4,
     k5x4, k8x4, 140},
    {"ABGR", PMF_VIDEO_FORMAT_ABGR, 7, 5, {28, 28, 28, 28}, {3, 2, 1, 0}, {4, 4, 4, 4}, k7x4,
     k5x4, k8x4, 140},
    {"RGB", PMF_VIDEO_FORMAT_RGB, 7, 5, {24, 24, 24, 0}, {0, 1, 2, 0}, {3, 3, 3, 0}, k7x3, k5x3,
     k8x3, 120},
    {"BGR", PMF_VIDEO_FORMAT_BGR, 7, 5, {24, 24, 24, 0}, {2, 1, 0, 0}, {3, 3, 3, 0}, k7x3, k5x3,
     k8x3, 120},
    {"Y41B", PMF_VIDEO_FORMAT_Y41B, 7, 5, {8, 4, 4, 0}, {0, 40, 60, 0}, {1, 1, 1, 0},
     {7, 2, 2, 0}, k5x3, k8x3, 80},
    {"Y42B", PMF_VIDEO_FORMAT_Y42B, 7, 5, {8, 4, 4, 0}, {0, 40, 60, 0}, {1, 1, 1, 0},
     {7, 4, 4, 0}, k5x3, k8x3, 80},
    {"YVYU", PMF_VIDEO_FORMAT_YVYU, 7, 5, {16, 16, 16, 0}, {0, 3, 1, 0}, {2, 4, 4, 0},
     {7, 4, 4, 0}, k5x3, k8x3, 80},
    {"Y444", PMF_VIDEO_FORMAT_Y444, 7, 5, {8, 8, 8, 0}, {0, 40, 80, 0}, {1, 1, 1, 0}, k7x3, k5x3,
     k8x3, 120},
    {"v210", PMF_VIDEO_FORMAT_v210, 7, 5, {128, 128, 128, 0}, kZero, kZero, {7, 4, 4, 0}, k5x3,
     {10, 10, 10, 0}, 640},
    {"v216", PMF_VIDEO_FORMAT_v216, 7, 5, {32, 32, 32, 0}, {2, 0, 4, 0}, {4, 8, 8, 0},
     {7, 4, 4, 0}, k5x3, {16, 16, 16, 0}, 160},
    {"NV12", PMF_VIDEO_FORMAT_NV12, 7, 5, {8, 8, 8, 0}, {0, 48, 49, 0}, {1, 2, 2, 0},
     {7, 4, 4, 0}, {5, 3, 3, 0}, k8x3, 72},
    {"NV21", PMF_VIDEO_FORMAT_NV21, 7, 5, {8, 8, 8, 0}, {0, 49, 48, 0}, {1, 2, 2, 0},
     {7, 4, 4, 0}, {5, 3, 3, 0}, k8x3, 72},
    {"GRAY8", PMF_VIDEO_FORMAT_GRAY8, 7, 5, {8, 0, 0, 0}, kZero, {1, 0, 0, 0}, {7, 0, 0, 0},
     {5, 0, 0, 0}, {8, 0, 0, 0}, 40},
    {"GRAY16_BE", PMF_VIDEO_FORMAT_GRAY16_BE, 7, 5, {16, 0, 0, 0}, kZero, {2, 0, 0, 0},
     {7, 0, 0, 0}, {5, 0, 0, 0}, {16, 0, 0, 0}, 80},
    {"GRAY16_LE", PMF_VIDEO_FORMAT_GRAY16_LE, 7, 5, {16, 0, 0, 0}, kZero, {2, 0, 0, 0},
     {7, 0, 0, 0}, {5, 0, 0, 0}, {16, 0, 0, 0}, 80},
    {"v308", PMF_VIDEO_FORMAT_v308, 7, 5, {24, 24, 24, 0}, {0, 1, 2, 0}, {3, 3, 3, 0}, k7x3, k5x3,
     k8x3, 120},
    {"Y800", PMF_VIDEO_FORMAT_Y800, 7, 5, {8, 0, 0, 0}, kZero, {1, 0, 0, 0}, {7, 0, 0, 0},
     {5, 0, 0, 0}, {8, 0, 0, 0}, 40},
    {"Y16", PMF_VIDEO_FORMAT_Y16, 7, 5, {16, 0, 0, 0}, kZero, {2, 0, 0, 0}, {7, 0, 0, 0},
     {5, 0, 0, 0}, {16, 0, 0, 0}, 80},
    {"RGB16", PMF_VIDEO_FORMAT_RGB16, 7, 5, {16, 16, 16, 0}, kZero, {2, 2, 2, 0}, k7x3, k5x3,
     {5, 6, 5, 0}, 80},
    {"BGR16", PMF_VIDEO_FORMAT_BGR16, 7, 5, {16, 16, 16, 0}, kZero, {2, 2, 2, 0}, k7x3, k5x3,
     {5, 6, 5, 0}, 80},
    {"RGB15", PMF_VIDEO_FORMAT_RGB15, 7, 5, {16, 16, 16, 0}, kZero, {2, 2, 2, 0}, k7x3, k5x3,
     {5, 5, 5, 0}, 80},
    {"BGR15", PMF_VIDEO_FORMAT_BGR15, 7, 5, {16, 16, 16, 0}, kZero, {2, 2, 2, 0}, k7x3, k5x3,
     {5, 5, 5, 0}, 80},
    {"UYVP", PMF_VIDEO_FORMAT_UYVP, 7, 5, {20, 20, 20, 0}, kZero, kZero, {7, 4, 4, 0}, k5x3,
     {10, 10, 10, 0}, 100},
    {"A420", PMF_VIDEO_FORMAT_A420, 7, 5, {8, 4, 4, 8}, {0, 48, 60, 72}, {1, 1, 1, 1},
     {7, 4, 4, 7}, {5, 3, 3, 5}, k8x4, 120},
    {"RGB8_PALETTED", PMF_VIDEO_FORMAT_RGB8_PALETTED, 7, 5, {8, 0, 0, 0}, kZero, {1, 0, 0, 0},
     {7, 0, 0, 0}, {5, 0, 0, 0}, {8, 0, 0, 0}, 40},
    {"YUV9", PMF_VIDEO_FORMAT_YUV9, 7, 5, {8, 4, 4, 0}, {0, 40, 48, 0}, {1, 1, 1, 0},
     {7, 2, 2, 0}, {5, 2, 2, 0}, k8x3, 56},
    {"YVU9", PMF_VIDEO_FORMAT_YVU9, 7, 5, {8, 4, 4, 0}, {0, 48, 40, 0}, {1, 1, 1, 0},
     {7, 2, 2, 0}, {5, 2, 2, 0}, k8x3, 56},
    {"IYU1", PMF_VIDEO_FORMAT_IYU1, 7, 5, {12, 12, 12, 0}, {1, 0, 3, 0}, {0, 6, 6, 0},
     {7, 2, 2, 0}, k5x3, k8x3, 60},
    {"ARGB64", PMF_VIDEO_FORMAT_ARGB64, 7, 5, {56, 56, 56, 56}, {2, 4, 6, 0}, k8x4, k7x4, k5x4,
     {16, 16, 16, 16}, 280},
    {"AYUV64", PMF_VIDEO_FORMAT_AYUV64, 7, 5, {56, 56, 56, 56}, {2, 4, 6, 0}, k8x4, k7x4, k5x4,
     {16, 16, 16, 16}, 280},
    {"r210", PMF_VIDEO_FORMAT_r210, 7, 5, {28, 28, 28, 0}, kZero, {4, 4, 4, 0}, k7x3, k5x3,
     {10, 10, 10, 0}, 140},

    // Sizes where other roundings show.
    {"I420_1x1", PMF_VIDEO_FORMAT_I420, 1, 1, {4, 4, 4, 0}, {0, 8, 12, 0}, {1, 1, 1, 0},
     {1, 1, 1, 0}, {1, 1, 1, 0}, k8x3, 16},
    {"NV12_3x3", PMF_VIDEO_FORMAT_NV12, 3, 3, {4, 4, 4, 0}, {0, 16, 17, 0}, {1, 2, 2, 0},
     {3, 2, 2, 0}, {3, 2, 2, 0}, k8x3, 24},
    {"A420_3x3", PMF_VIDEO_FORMAT_A420, 3, 3, {4, 4, 4, 4}, {0, 16, 24, 32}, {1, 1, 1, 1},
     {3, 2, 2, 3}, {3, 2, 2, 3}, k8x4, 48},
    {"Y41B_17x2", PMF_VIDEO_FORMAT_Y41B, 17, 2, {20, 8, 8, 0}, {0, 40, 56, 0}, {1, 1, 1, 0},
     {17, 5, 5, 0}, {2, 2, 2, 0}, k8x3, 72},
    {"YUV9_9x9", PMF_VIDEO_FORMAT_YUV9, 9, 9, {12, 4, 4, 0}, {0, 108, 120, 0}, {1, 1, 1, 0},
     {9, 3, 3, 0}, {9, 3, 3, 0}, k8x3, 132},
    {"v210_49x1", PMF_VIDEO_FORMAT_v210, 49, 1, {256, 256, 256, 0}, kZero, kZero,
     {49, 25, 25, 0}, {1, 1, 1, 0}, {10, 10, 10, 0}, 256},
    {"v216_3x1", PMF_VIDEO_FORMAT_v216, 3, 1, {16, 16, 16, 0}, {2, 0, 4, 0}, {4, 8, 8, 0},
     {3, 2, 2, 0}, {1, 1, 1, 0}, {16, 16, 16, 0}, 16},
    // An odd width still gets the whole last pair of 5 bytes.
    {"UYVP_3x1", PMF_VIDEO_FORMAT_UYVP, 3, 1, {12, 12, 12, 0}, kZero, kZero, {3, 2, 2, 0},
     {1, 1, 1, 0}, {10, 10, 10, 0}, 12},
    {"IYU1_5x1", PMF_VIDEO_FORMAT_IYU1, 5, 1, {12, 12, 12, 0}, {1, 0, 3, 0}, {0, 6, 6, 0},
     {5, 2, 2, 0}, {1, 1, 1, 0}, k8x3, 12},
    {"RGB_1x1", PMF_VIDEO_FORMAT_RGB, 1, 1, {4, 4, 4, 0}, {0, 1, 2, 0}, {3, 3, 3, 0},
     {1, 1, 1, 0}, {1, 1, 1, 0}, k8x3, 4},
};

// The plain tests further down share this name but do not derive from this class. The
// parameterized suite is registered with its prefix, as Formats/LayoutTest, so the two do not
// clash.
class LayoutTest : public testing::TestWithParam<Layout> {};

TEST_P(LayoutTest, MatchesTheHandComputedLayout) {
  const Layout &l = GetParam();
  // All four indexes are asked for, whatever the format. An index from 0 to 3 that the format does
  // not use has to give 0 from every getter, whereas an index outside that range is a bad
  // argument, as BadArgumentsAreCritical shows.
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(testing::Message() << "component " << c);
    EXPECT_EQ(pmf_video_format_get_row_stride(l.format, c, l.width), l.stride[c]);
    // The offset depends on the height as well as the width, because a plane starts after all the
    // rows of those before it. For packed formats it is only the position inside the first pixel
    // group.
    EXPECT_EQ(pmf_video_format_get_component_offset(l.format, c, l.width, l.height), l.offset[c]);
    EXPECT_EQ(pmf_video_format_get_pixel_stride(l.format, c), l.pixel_stride[c]);
    EXPECT_EQ(pmf_video_format_get_component_width(l.format, c, l.width), l.comp_width[c]);
    EXPECT_EQ(pmf_video_format_get_component_height(l.format, c, l.height), l.comp_height[c]);
    EXPECT_EQ(pmf_video_format_get_component_depth(l.format, c), l.depth[c]);
  }
  EXPECT_EQ(pmf_video_format_get_size(l.format, l.width, l.height), l.size);
}

INSTANTIATE_TEST_SUITE_P(Formats, LayoutTest, testing::ValuesIn(kLayouts), pmf::test::CaseName());

TEST(LayoutTest, EveryFormatHasARow) {
  // Relies on the format values being consecutive from I420 to r210. A format added after r210 is
  // not looked for until this bound, and the one in the next test, are moved.
  for (int f = PMF_VIDEO_FORMAT_I420; f <= PMF_VIDEO_FORMAT_r210; ++f) {
    bool found = false;
    for (const Layout &l : kLayouts)
      found = found || l.format == f;
    EXPECT_TRUE(found) << "format " << f;
  }
}

// Whatever the size, the last sample of every byte-addressed component lies inside the frame
// and a row holds all of its component's samples.
TEST(LayoutTest, EverySampleLiesInsideTheFrame) {
  for (int f = PMF_VIDEO_FORMAT_I420; f <= PMF_VIDEO_FORMAT_r210; ++f) {
    const auto format = static_cast<PmfVideoFormat>(f);
    // The odd widths and heights leave the last pair or group of a subsampled format incomplete,
    // which is where rounding down would put samples outside the frame.
    for (int width : {1, 2, 3, 5, 13, 47, 49, 320}) {
      for (int height : {1, 2, 3, 5, 9, 240}) {
        SCOPED_TRACE(testing::Message() << "format " << f << ", " << width << "x" << height);
        const int size = pmf_video_format_get_size(format, width, height);
        for (int c = 0; c < 4; ++c) {
          // A pixel stride of 0 means either that the format lacks this component or that its
          // samples have no fixed byte step, so the sums below would have no meaning.
          const int ps = pmf_video_format_get_pixel_stride(format, c);
          if (ps == 0)
            continue;
          const int stride = pmf_video_format_get_row_stride(format, c, width);
          const int cw = pmf_video_format_get_component_width(format, c, width);
          const int ch = pmf_video_format_get_component_height(format, c, height);
          // The last sample of a row starts (cw - 1) * ps bytes in. For RGB at width 5 that is 4 *
          // 3 = 12, so at least 13 bytes are needed, and the padded stride is 16.
          EXPECT_LE((cw - 1) * ps + 1, stride);
          // The size is one past the last byte, hence the strict comparison. For V in I420 at 5x5
          // the offset is 60, the last row adds 2 * 4 and the last sample 2, giving 70 in a frame
          // of 72 bytes.
          EXPECT_LT(pmf_video_format_get_component_offset(format, c, width, height) +
                        (ch - 1) * stride + (cw - 1) * ps,
                    size);
        }
      }
    }
  }
}

TEST(LayoutTest, KindsOfFormat) {
  // The kinds are not exclusive: Y800 and Y16 count as both YUV and gray, while GRAY8 is gray
  // only. Alpha does not imply a fourth component either, as the paletted format has alpha but a
  // single component in the layout table.
  struct Kind {
    PmfVideoFormat format;
    bool rgb, yuv, gray, alpha;
  };
  const Kind kinds[] = {
      {PMF_VIDEO_FORMAT_I420, false, true, false, false},
      {PMF_VIDEO_FORMAT_AYUV, false, true, false, true},
      {PMF_VIDEO_FORMAT_RGBx, true, false, false, false},
      {PMF_VIDEO_FORMAT_BGRA, true, false, false, true},
      {PMF_VIDEO_FORMAT_GRAY8, false, false, true, false},
      {PMF_VIDEO_FORMAT_GRAY16_LE, false, false, true, false},
      {PMF_VIDEO_FORMAT_Y800, false, true, true, false},
      {PMF_VIDEO_FORMAT_Y16, false, true, true, false},
      {PMF_VIDEO_FORMAT_A420, false, true, false, true},
      {PMF_VIDEO_FORMAT_RGB8_PALETTED, true, false, false, true},
      {PMF_VIDEO_FORMAT_ARGB64, true, false, false, true},
      {PMF_VIDEO_FORMAT_AYUV64, false, true, false, true},
      {PMF_VIDEO_FORMAT_r210, true, false, false, false},
      {PMF_VIDEO_FORMAT_UNKNOWN, false, false, false, false},
      {static_cast<PmfVideoFormat>(43), false, false, false, false},
  };
  // The unknown format and the value 43 are ordinary questions here and get false four times,
  // unlike in the layout getters, where an unknown format is a critical.
  for (const Kind &k : kinds) {
    SCOPED_TRACE(testing::Message() << "format " << k.format);
    // A gboolean is an int, so comparing it with a bool demands exactly 0 or 1; another non-zero
    // value would fail.
    EXPECT_EQ(pmf_video_format_is_rgb(k.format), k.rgb);
    EXPECT_EQ(pmf_video_format_is_yuv(k.format), k.yuv);
    EXPECT_EQ(pmf_video_format_is_gray(k.format), k.gray);
    EXPECT_EQ(pmf_video_format_has_alpha(k.format), k.alpha);
  }
}

// A frame too large for an int has no size rather than a wrapped one.
TEST(LayoutTest, OversizedFramesMeasureZero) {
  // At 8 bytes a pixel the frame would need 65536 * 65536 * 8 = 2^35 bytes. The row stride below
  // overflows by its width alone, and the V offset because the luma plane before it already takes
  // 2^32 bytes. Callers therefore have to treat 0 as a failure before allocating or stepping by
  // it.
  EXPECT_EQ(pmf_video_format_get_size(PMF_VIDEO_FORMAT_ARGB64, 65536, 65536), 0);
  EXPECT_EQ(pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_ARGB64, 0, G_MAXINT), 0);
  EXPECT_EQ(pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 2, 65536, 65536), 0);
}

// One argument is wrong in each call: the unknown format, component 4, a format value of 99, a
// negative width and component -1. Each has to log a critical and still return 0, the same value
// that an oversized frame gives.
TEST(LayoutTest, BadArgumentsAreCritical) {
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_video_format_get_size(PMF_VIDEO_FORMAT_UNKNOWN, 7, 5), 0));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, 4, 7), 0));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_video_format_get_pixel_stride(static_cast<PmfVideoFormat>(99), 0), 0));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_video_format_get_component_width(PMF_VIDEO_FORMAT_I420, 0, -1), 0));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, -1, 7, 5), 0));
}

}  // namespace
