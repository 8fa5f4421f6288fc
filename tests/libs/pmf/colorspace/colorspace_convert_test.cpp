// The converter as a whole: creation checks, the destination palette, the colour matrices
// at their edge values, what a converter that cannot write frames does, dithering, every
// pair of line formats on test cards of odd and even sizes, and YUV -> RGB -> YUV round
// trips.

#include "tests/libs/pmf/colorspace/colorspace_fixture.h"
#include "tests/support/pmf_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace pmf::colorspace::test {
namespace {

using Pixel = std::array<int, 4>;  // A, C1, C2, C3

// Converts one pixel between the two formats whose layout is the working line's (ARGB for
// RGB specs, AYUV for the others).
Pixel convert_pixel(ColorSpaceColorSpec to_spec, ColorSpaceColorSpec from_spec, Pixel in) {
  // Picking a format that already has the working line's component order leaves the colour matrix
  // as the step that can change the values.
  auto format = [](ColorSpaceColorSpec spec) {
    return spec == COLOR_SPEC_RGB ? PMF_VIDEO_FORMAT_ARGB : PMF_VIDEO_FORMAT_AYUV;
  };
  ConvertPtr convert(
      colorspace_convert_new(format(to_spec), to_spec, format(from_spec), from_spec, 1, 1));
  std::array<std::uint8_t, 4> src{}, dest{};
  std::copy(in.begin(), in.end(), src.begin());
  colorspace_convert_convert(convert.get(), dest.data(), src.data());
  return {dest[0], dest[1], dest[2], dest[3]};
}

// --- creation ---------------------------------------------------------------------------------

TEST(ConvertNew, RefusesAFormatWithAForeignSpec) {
  // Each case breaks one side and keeps the other valid, so the precondition that fails is known.
  // The condition member is the text of that precondition as the critical message quotes it.
  struct Case {
    PmfVideoFormat to;
    ColorSpaceColorSpec to_spec;
    PmfVideoFormat from;
    ColorSpaceColorSpec from_spec;
    const char *condition;
  };
  // The first three cases have a bad destination, the last three a bad source. Y800 counts as YUV
  // here, so the gray spec is refused for it, while UNKNOWN belongs to none of the three families
  // and fails the last check.
  const Case cases[] = {
      {PMF_VIDEO_FORMAT_RGBA, COLOR_SPEC_YUV_BT470_6, PMF_VIDEO_FORMAT_I420, COLOR_SPEC_YUV_BT470_6,
       "!pmf_video_format_is_rgb (to_format) || to_spec == COLOR_SPEC_RGB"},
      {PMF_VIDEO_FORMAT_I420, COLOR_SPEC_GRAY, PMF_VIDEO_FORMAT_I420, COLOR_SPEC_YUV_BT470_6,
       "!pmf_video_format_is_yuv (to_format) || to_spec == COLOR_SPEC_YUV_BT709 || "
       "to_spec == COLOR_SPEC_YUV_BT470_6 || to_spec == COLOR_SPEC_YUV_JPEG"},
      {PMF_VIDEO_FORMAT_GRAY8, COLOR_SPEC_RGB, PMF_VIDEO_FORMAT_I420, COLOR_SPEC_YUV_BT470_6,
       "pmf_video_format_is_rgb (to_format) || pmf_video_format_is_yuv (to_format) || "
       "(pmf_video_format_is_gray (to_format) && to_spec == COLOR_SPEC_GRAY)"},
      {PMF_VIDEO_FORMAT_I420, COLOR_SPEC_YUV_BT470_6, PMF_VIDEO_FORMAT_BGR, COLOR_SPEC_NONE,
       "!pmf_video_format_is_rgb (from_format) || from_spec == COLOR_SPEC_RGB"},
      {PMF_VIDEO_FORMAT_I420, COLOR_SPEC_YUV_BT470_6, PMF_VIDEO_FORMAT_Y800, COLOR_SPEC_GRAY,
       "!pmf_video_format_is_yuv (from_format) || from_spec == COLOR_SPEC_YUV_BT709 || "
       "from_spec == COLOR_SPEC_YUV_BT470_6 || from_spec == COLOR_SPEC_YUV_JPEG"},
      {PMF_VIDEO_FORMAT_I420, COLOR_SPEC_YUV_BT470_6, PMF_VIDEO_FORMAT_UNKNOWN, COLOR_SPEC_GRAY,
       "pmf_video_format_is_rgb (from_format) || pmf_video_format_is_yuv (from_format) || "
       "(pmf_video_format_is_gray (from_format) && from_spec == COLOR_SPEC_GRAY)"},
  };
  for (const Case &c : cases) {
    // The expectation has to exist before the call that logs. The stars match whatever surrounds
    // the function name and the condition in the message.
    pmf::test::ExpectLog critical(G_LOG_LEVEL_CRITICAL,
                                  std::string("*colorspace_convert_new*") + c.condition + "*");
    EXPECT_EQ(colorspace_convert_new(c.to, c.to_spec, c.from, c.from_spec, 4, 4), nullptr)
        << c.condition;
  }
}

TEST(ConvertNew, RefusesAnEmptyFrame) {
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(make_convert(PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YUY2, 0, 4), nullptr));
}

TEST(ConvertPalette, AnRgb8PalettedDestinationGetsTheColourCube) {
  auto convert = make_convert(PMF_VIDEO_FORMAT_RGB8_PALETTED, PMF_VIDEO_FORMAT_I420, 2, 2);
  const guint32 *palette = colorspace_convert_get_palette(convert.get());
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette[0], 0xff000000u);
  // The cube has 6 levels per component in steps of 0x33, indexed as 36 * red + 6 * green + blue.
  // Levels 1, 2 and 3 give entry 51 and the colour 0x33, 0x66, 0x99. Entry 215 is level 5 in all
  // three, and the entries after the cube are a transparent one and then opaque black.
  EXPECT_EQ(palette[36 * 1 + 6 * 2 + 3], 0xff336699u);
  EXPECT_EQ(palette[215], 0xffffffffu);
  EXPECT_EQ(palette[216], 0x00000000u);
  EXPECT_EQ(palette[217], 0xff000000u);
  EXPECT_EQ(palette[255], 0xff000000u);
}

TEST(ConvertPalette, OtherDestinationsHaveNoneUntilOneIsSet) {
  auto convert = make_convert(PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_RGB8_PALETTED, 2, 2);
  EXPECT_EQ(colorspace_convert_get_palette(convert.get()), nullptr);
  std::array<guint32, 256> palette;
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = static_cast<guint32>(i * 0x01010101u);
  colorspace_convert_set_palette(convert.get(), palette.data());
  // Changing the caller's array after the call shows that the converter keeps a copy: entry 7 has
  // to read 0x07070707 still, not 0.
  palette[7] = 0;
  const guint32 *copy = colorspace_convert_get_palette(convert.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[7], 0x07070707u);
  EXPECT_EQ(copy[255], 0xffffffffu);
}

// --- matrices ---------------------------------------------------------------------------------

struct MatrixCase {
  // The specs are listed source first, the reverse of the argument order of convert_pixel and
  // colorspace_convert_new. Both pixels hold alpha first, then the three components in the order
  // of their spec.
  ColorSpaceColorSpec from;
  ColorSpaceColorSpec to;
  Pixel in;
  Pixel out;
};

TEST(ConvertMatrix, EdgeValuesComeOutExactly) {
  // The odd values follow from truncation. RGB white in BT.470 has luma (220 * 255 + 4096) >> 8 =
  // 235, but in BT.709 the first chroma weights add up to -1, so (-255 + 32768) >> 8 gives 127
  // instead of 128. Going back from 235, 128, 128, blue is 65208 >> 8 = 254.
  const MatrixCase cases[] = {
      {COLOR_SPEC_RGB, COLOR_SPEC_YUV_BT470_6, {255, 255, 255, 255}, {255, 235, 128, 128}},
      {COLOR_SPEC_RGB, COLOR_SPEC_YUV_BT470_6, {255, 0, 0, 0}, {255, 16, 128, 128}},
      {COLOR_SPEC_RGB, COLOR_SPEC_YUV_BT470_6, {255, 255, 0, 0}, {255, 81, 90, 239}},
      {COLOR_SPEC_RGB, COLOR_SPEC_YUV_BT709, {255, 255, 255, 255}, {255, 235, 127, 128}},
      {COLOR_SPEC_YUV_BT470_6, COLOR_SPEC_RGB, {255, 235, 128, 128}, {255, 255, 255, 254}},
      {COLOR_SPEC_YUV_BT470_6, COLOR_SPEC_RGB, {255, 16, 128, 128}, {255, 0, 0, 0}},
      // Out-of-range results saturate.
      {COLOR_SPEC_YUV_BT470_6, COLOR_SPEC_RGB, {255, 255, 255, 255}, {255, 255, 125, 255}},
      {COLOR_SPEC_YUV_BT470_6, COLOR_SPEC_RGB, {255, 0, 0, 0}, {255, 0, 135, 0}},
      {COLOR_SPEC_YUV_BT709, COLOR_SPEC_RGB, {255, 235, 128, 128}, {255, 254, 254, 255}},
      {COLOR_SPEC_YUV_BT709, COLOR_SPEC_YUV_BT470_6, {255, 235, 128, 128}, {255, 234, 127, 127}},
      {COLOR_SPEC_YUV_BT470_6, COLOR_SPEC_YUV_BT709, {255, 235, 128, 128}, {255, 234, 127, 127}},
      // Alpha is left alone.
      {COLOR_SPEC_RGB, COLOR_SPEC_YUV_BT470_6, {77, 255, 255, 255}, {77, 235, 128, 128}},
      // Equal specs convert nothing.
      {COLOR_SPEC_YUV_JPEG, COLOR_SPEC_YUV_JPEG, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {COLOR_SPEC_YUV_BT709, COLOR_SPEC_YUV_BT709, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {COLOR_SPEC_RGB, COLOR_SPEC_RGB, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const MatrixCase &c : cases) {
    EXPECT_EQ(convert_pixel(c.to, c.from, c.in), c.out)
        << "from " << c.from << " to " << c.to << " in " << c.in[1] << " " << c.in[2] << " "
        << c.in[3];
  }
}

// The 8-bit matrices (vector kernels) against the fixed-point formulas written out, over a
// lattice of inputs that reaches both ends of every component.
TEST(ConvertMatrix, EightBitMatricesFollowTheirFormulas) {
  struct Formula {
    ColorSpaceColorSpec from;
    ColorSpaceColorSpec to;
    // One row per output component: three weights and an offset, all scaled by 256. The offset
    // 4096 is thus a level of 16 and 32768 a level of 128.
    int m[3][4];
  };
  const Formula formulas[] = {
      {COLOR_SPEC_RGB,
       COLOR_SPEC_YUV_BT470_6,
       {{66, 129, 25, 4096}, {-38, -74, 112, 32768}, {112, -94, -18, 32768}}},
      {COLOR_SPEC_RGB,
       COLOR_SPEC_YUV_BT709,
       {{47, 157, 16, 4096}, {-26, -87, 112, 32768}, {112, -102, -10, 32768}}},
      {COLOR_SPEC_YUV_BT470_6,
       COLOR_SPEC_RGB,
       {{298, 0, 409, -57068}, {298, -100, -208, 34707}, {298, 516, 0, -70870}}},
      {COLOR_SPEC_YUV_BT709,
       COLOR_SPEC_RGB,
       {{298, 0, 459, -63514}, {298, -55, -136, 19681}, {298, 541, 0, -73988}}},
      {COLOR_SPEC_YUV_BT709,
       COLOR_SPEC_YUV_BT470_6,
       {{256, 25, 49, -9536}, {0, 253, -28, 3958}, {0, -19, 252, 2918}}},
      {COLOR_SPEC_YUV_BT470_6,
       COLOR_SPEC_YUV_BT709,
       {{256, -30, -53, 10600}, {0, 261, 29, -4367}, {0, 19, 262, -3289}}},
  };
  std::vector<int> levels;
  // The steps of 6 end at 252, which makes 43 levels, and 255 is added by hand to reach the top of
  // the range. The 44 levels give a frame 44 * 44 = 1936 pixels wide with one line for each value
  // of the first component.
  for (int v = 0; v < 255; v += 6)
    levels.push_back(v);
  levels.push_back(255);
  const int width = static_cast<int>(levels.size() * levels.size());
  for (const Formula &f : formulas) {
    const bool to_rgb = f.to == COLOR_SPEC_RGB;
    ConvertPtr convert(colorspace_convert_new(
        to_rgb ? PMF_VIDEO_FORMAT_ARGB : PMF_VIDEO_FORMAT_AYUV, f.to,
        f.from == COLOR_SPEC_RGB ? PMF_VIDEO_FORMAT_ARGB : PMF_VIDEO_FORMAT_AYUV, f.from, width,
        static_cast<int>(levels.size())));
    std::vector<std::uint8_t> src(static_cast<std::size_t>(width) * levels.size() * 4);
    std::size_t k = 0;
    for (int c1 : levels) {
      for (int c2 : levels) {
        for (int c3 : levels) {
          // Alpha varies with the components instead of staying constant, so a kernel that mixed
          // it into a result or overwrote it would show up as a mismatch.
          src[k++] = static_cast<std::uint8_t>(c1 ^ c3);
          src[k++] = static_cast<std::uint8_t>(c1);
          src[k++] = static_cast<std::uint8_t>(c2);
          src[k++] = static_cast<std::uint8_t>(c3);
        }
      }
    }
    std::vector<std::uint8_t> dest(src.size());
    colorspace_convert_convert(convert.get(), dest.data(), src.data());
    // Mismatches are counted and checked once per matrix, because a broken kernel could otherwise
    // print hundreds of thousands of failures.
    int mismatches = 0;
    for (std::size_t p = 0; p < src.size(); p += 4) {
      mismatches += dest[p] != src[p];
      for (int row = 0; row < 3; ++row) {
        // The shift comes before the clamp and rounds towards minus infinity. For BT.470 input 0,
        // 0, 0, red is -57068 >> 8 = -223 and clamps to 0, while green is 34707 >> 8 = 135.
        const int v = (f.m[row][0] * src[p + 1] + f.m[row][1] * src[p + 2] +
                       f.m[row][2] * src[p + 3] + f.m[row][3]) >>
                      8;
        mismatches += dest[p + 1 + row] != std::clamp(v, 0, 255);
      }
    }
    EXPECT_EQ(mismatches, 0) << "from " << f.from << " to " << f.to;
  }
}

TEST(ConvertMatrix, SixteenBitMatricesScaleTheirOffsets) {
  struct Case {
    ColorSpaceColorSpec from;
    ColorSpaceColorSpec to;
    std::array<int, 3> in;
    std::array<int, 3> out;
  };
  // The weights are those of the 8-bit matrices, with the offsets scaled by another 256. White
  // luma is (220 * 65535 + 4096 * 256) >> 8 = 60415. On the way back, black red is 13312 >> 8 =
  // 52, a small remainder that 8-bit output would drop.
  const Case cases[] = {
      {COLOR_SPEC_RGB, COLOR_SPEC_YUV_BT470_6, {65535, 65535, 65535}, {60415, 32768, 32768}},
      {COLOR_SPEC_RGB, COLOR_SPEC_YUV_BT470_6, {0, 0, 0}, {4096, 32768, 32768}},
      {COLOR_SPEC_YUV_BT470_6, COLOR_SPEC_RGB, {60415, 32768, 32768}, {65535, 65535, 65504}},
      {COLOR_SPEC_YUV_BT470_6, COLOR_SPEC_RGB, {4096, 32768, 32768}, {52, 51, 0}},
  };
  for (const Case &c : cases) {
    MatrixPair pair = find_matrix(c.from, c.to);
    ConvertPtr convert(colorspace_convert_new(
        c.to == COLOR_SPEC_RGB ? PMF_VIDEO_FORMAT_ARGB : PMF_VIDEO_FORMAT_AYUV, c.to,
        c.from == COLOR_SPEC_RGB ? PMF_VIDEO_FORMAT_ARGB : PMF_VIDEO_FORMAT_AYUV, c.from, 1, 1));
    // The 16-bit routine works in place on the converter's own line, so the test writes its input
    // there and calls the routine directly, without packing or unpacking a frame.
    std::uint16_t *line = convert->tmpline16.data();
    // An arbitrary alpha value that has to survive the matrix unchanged.
    line[0] = 1234;
    for (int k = 0; k < 3; ++k)
      line[k + 1] = static_cast<std::uint16_t>(c.in[k]);
    pair.matrix16(convert.get());
    EXPECT_EQ(line[0], 1234);
    EXPECT_EQ((std::array<int, 3>{line[1], line[2], line[3]}), c.out) << c.from << " " << c.to;
  }
}

TEST(ConvertMatrix, JpegHasNoneToRgbOrTheOtherYuvSpecs) {
  for (auto [from, to] : {std::pair{COLOR_SPEC_YUV_JPEG, COLOR_SPEC_YUV_BT470_6},
                          std::pair{COLOR_SPEC_RGB, COLOR_SPEC_YUV_JPEG},
                          std::pair{COLOR_SPEC_YUV_JPEG, COLOR_SPEC_RGB},
                          std::pair{COLOR_SPEC_YUV_BT709, COLOR_SPEC_YUV_JPEG}}) {
    // find_matrix takes the source spec first, unlike colorspace_convert_new. Both routines of the
    // pair have to be null, so that neither the 8-bit nor the 16-bit path finds a matrix for these
    // specs.
    const MatrixPair pair = find_matrix(from, to);
    EXPECT_EQ(pair.matrix, nullptr) << from << " " << to;
    EXPECT_EQ(pair.matrix16, nullptr) << from << " " << to;
  }
}

// --- gray ----------------------------------------------------------------------------------

// Converts the levels |in| of |from| into |to|, one pixel each, and reads the levels back
// (bytes for GRAY8 and the luma plane of planar YUV, words for GRAY16 in its order, packed
// RGB as 0xRRGGBB).
std::vector<int> convert_levels(PmfVideoFormat to, PmfVideoFormat from,
                                const std::vector<int> &in) {
  const int width = static_cast<int>(in.size());
  auto convert = make_convert(to, from, width, 1);
  std::vector<std::uint8_t> src = make_frame(from, width, 1);
  for (int i = 0; i < width; ++i) {
    if (from == PMF_VIDEO_FORMAT_RGB) {
      // Component 0 is red, taken from bits 16 to 23 by a shift of 16. Green then shifts by 8 and
      // blue by 0.
      for (int c = 0; c < 3; ++c)
        src[3 * i + c] = static_cast<std::uint8_t>(in[i] >> (16 - 8 * c));
    } else if (from == PMF_VIDEO_FORMAT_GRAY16_BE) {
      src[2 * i] = static_cast<std::uint8_t>(in[i] >> 8);
      src[2 * i + 1] = static_cast<std::uint8_t>(in[i]);
    } else {
      src[i] = static_cast<std::uint8_t>(in[i]);  // GRAY8, or the luma plane
    }
  }
  std::vector<std::uint8_t> dest = make_frame(to, width, 1);
  colorspace_convert_convert(convert.get(), dest.data(), src.data());
  std::vector<int> out;
  for (int i = 0; i < width; ++i) {
    if (to == PMF_VIDEO_FORMAT_GRAY16_BE)
      out.push_back(dest[2 * i] << 8 | dest[2 * i + 1]);
    else if (to == PMF_VIDEO_FORMAT_GRAY16_LE)
      out.push_back(dest[2 * i + 1] << 8 | dest[2 * i]);
    else if (to == PMF_VIDEO_FORMAT_RGB)
      out.push_back(dest[3 * i] << 16 | dest[3 * i + 1] << 8 | dest[3 * i + 2]);
    else
      out.push_back(dest[i]);
  }
  return out;
}

// Gray is full-range luma: RGB shares it, the limited-range YUV formats scale it into
// 16 ... 235, and the 16-bit formats hold each level times 257. The expected levels are
// libswscale's, to within the one level its exact weights may differ by where noted.
TEST(ConvertGray, LevelsAreFullRangeLuma) {
  const std::vector<int> levels = {0, 1, 16, 100, 128, 200, 235, 255};
  EXPECT_EQ(
      convert_levels(PMF_VIDEO_FORMAT_RGB, PMF_VIDEO_FORMAT_GRAY8, levels),
      (std::vector<int>{0, 0x010101, 0x101010, 0x646464, 0x808080, 0xc8c8c8, 0xebebeb, 0xffffff}));
  // Full range 0 to 255 is squeezed into the 219 steps above 16 and rounded: level 100 becomes 16
  // + 100 * 219 / 255 = 101.9, so 102.
  EXPECT_EQ(convert_levels(PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_GRAY8, levels),
            (std::vector<int>{16, 17, 30, 102, 126, 188, 218, 235}));
  // The opposite direction stretches and clamps: level 100 becomes (100 - 16) * 255 / 219 = 97.8,
  // so 98. Levels 0 and 1 lie below black and give 0, and 255 lies above white and stays 255.
  EXPECT_EQ(convert_levels(PMF_VIDEO_FORMAT_GRAY8, PMF_VIDEO_FORMAT_Y444, levels),
            (std::vector<int>{0, 0, 0, 98, 130, 214, 255, 255}));
  EXPECT_EQ(convert_levels(PMF_VIDEO_FORMAT_GRAY16_BE, PMF_VIDEO_FORMAT_GRAY8, levels),
            (std::vector<int>{0, 257, 4112, 25700, 32896, 51400, 60395, 65535}));
  // The expected level is the high byte of each word. 0x7f80 therefore gives 127, where adding
  // half a step before the shift would give 128.
  EXPECT_EQ(convert_levels(PMF_VIDEO_FORMAT_GRAY8, PMF_VIDEO_FORMAT_GRAY16_BE,
                           {0, 128, 0x7f80, 0x80ff, 0xff7f, 65535}),
            (std::vector<int>{0, 0, 127, 128, 255, 255}));
  // The two formats differ just in byte order, so all 16 bits have to survive. A detour through 8
  // bits would lose the low byte of 0x0102.
  EXPECT_EQ(convert_levels(PMF_VIDEO_FORMAT_GRAY16_LE, PMF_VIDEO_FORMAT_GRAY16_BE,
                           {0x0102, 0xfffe, 0x8000}),
            (std::vector<int>{0x0102, 0xfffe, 0x8000}));
  // Pure red, green and blue, white, and three mixtures; libswscale gives red 76, green 150.
  EXPECT_EQ(convert_levels(PMF_VIDEO_FORMAT_GRAY8, PMF_VIDEO_FORMAT_RGB,
                           {0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x0a141e, 0x808080, 0xc86432}),
            (std::vector<int>{77, 149, 29, 255, 18, 128, 124}));
  // The JPEG spec shares gray's luma and has neutral chroma.
  auto to_jpeg = ConvertPtr(colorspace_convert_new(PMF_VIDEO_FORMAT_AYUV, COLOR_SPEC_YUV_JPEG,
                                                   PMF_VIDEO_FORMAT_GRAY8, COLOR_SPEC_GRAY, 1, 1));
  std::array<std::uint8_t, 1> gray{77};
  std::array<std::uint8_t, 4> ayuv{};
  colorspace_convert_convert(to_jpeg.get(), ayuv.data(), gray.data());
  EXPECT_EQ(ayuv, (std::array<std::uint8_t, 4>{255, 77, 128, 128}));
}

// --- converters that cannot write frames ------------------------------------------------------

struct Logged {
  std::string category;
  PmfDebugLevel level;
  std::string text;
};

// Keeps messages of error level and ignores the rest. The strings are copied during the call, so
// the test can read them after the log function is gone. The data pointer has to be a vector of
// Logged that outlives the registration.
void capture(PmfDebugCategory *category, PmfDebugLevel level, const gchar *, const gchar *, gint,
             GObject *, PmfDebugMessage *message, gpointer data) {
  if (level == PMF_LEVEL_ERROR)
    static_cast<std::vector<Logged> *>(data)->push_back(
        {pmf_debug_category_get_name(category), level, pmf_debug_message_get(message)});
}

struct GapCase {
  PmfVideoFormat to;
  ColorSpaceColorSpec to_spec;
  PmfVideoFormat from;
  ColorSpaceColorSpec from_spec;
  const char *reason;
};

TEST(ConvertGap, AConverterWithoutRoutinesOrMatrixSaysSoAndLeavesTheFrameAlone) {
  // The converter logs in the module's category, which the module's init creates; this test
  // runs the converter without the module.
  PMF_DEBUG_CATEGORY_INIT(pmf_colorspace_debug, "colorspace", 0, "Colorspace Converter");
  // The first case shows that equal formats still need a matrix when their specs differ. In the
  // last one the specs agree and no matrix is needed, but the paletted source has not been given a
  // palette.
  const GapCase cases[] = {
      {PMF_VIDEO_FORMAT_I420, COLOR_SPEC_YUV_BT470_6, PMF_VIDEO_FORMAT_I420, COLOR_SPEC_YUV_JPEG,
       "no matrix"},
      {PMF_VIDEO_FORMAT_RGBA, COLOR_SPEC_RGB, PMF_VIDEO_FORMAT_YUY2, COLOR_SPEC_YUV_JPEG,
       "no matrix"},
      {PMF_VIDEO_FORMAT_RGBA, COLOR_SPEC_RGB, PMF_VIDEO_FORMAT_RGB8_PALETTED, COLOR_SPEC_RGB,
       "no palette"},
  };
  for (const GapCase &c : cases) {
    SCOPED_TRACE(format_name(c.from) + " -> " + format_name(c.to));
    ConvertPtr convert(colorspace_convert_new(c.to, c.to_spec, c.from, c.from_spec, 5, 3));
    ASSERT_NE(convert, nullptr);
    EXPECT_FALSE(colorspace_convert_can_convert(convert.get()));
    std::vector<std::uint8_t> src = make_frame(c.from, 5, 3, 0x10);
    std::vector<std::uint8_t> dest = make_frame(c.to, 5, 3, 0xab);
    std::vector<Logged> logged;
    // The threshold is set before the conversion so that the error gets through to the log
    // functions. Both settings are undone before the checks, and capture is removed while the
    // vector it writes to still exists.
    pmf_debug_set_threshold_for_name("colorspace", PMF_LEVEL_ERROR);
    pmf_debug_add_log_function(capture, &logged);
    colorspace_convert_convert(convert.get(), dest.data(), src.data());
    pmf_debug_remove_log_function_by_data(&logged);
    pmf_debug_unset_threshold_for_name("colorspace");
    EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](std::uint8_t b) { return b == 0xab; }));
    // One message for the whole call, although the frame has three lines.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].category, "colorspace");
    EXPECT_EQ(logged[0].text, c.reason);
  }
}

TEST(ConvertGap, APalettedSourceConvertsOnceItHasAPalette) {
  auto convert = make_convert(PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_RGB8_PALETTED, 4, 4);
  EXPECT_FALSE(colorspace_convert_can_convert(convert.get()));
  // The colours in the palette play no part here: having one set is what makes the source
  // convertible.
  std::array<guint32, 256> palette{};
  colorspace_convert_set_palette(convert.get(), palette.data());
  EXPECT_TRUE(colorspace_convert_can_convert(convert.get()));
}

TEST(ConvertGap, JpegConvertsToJpeg) {
  // The two formats differ but the specs are equal, so the missing JPEG matrices do not stand in
  // the way.
  ConvertPtr convert(colorspace_convert_new(PMF_VIDEO_FORMAT_YUY2, COLOR_SPEC_YUV_JPEG,
                                            PMF_VIDEO_FORMAT_I420, COLOR_SPEC_YUV_JPEG, 4, 4));
  EXPECT_TRUE(colorspace_convert_can_convert(convert.get()));
}

// --- dithering --------------------------------------------------------------------------------

TEST(ConvertDither, TheSetterChoosesByMethodNumber) {
  auto convert = make_convert(PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_Y16, 4, 4);
  EXPECT_EQ(convert->dither16, nullptr);
  colorspace_convert_set_dither(convert.get(), 1);
  const Dither verterr = convert->dither16;
  colorspace_convert_set_dither(convert.get(), 2);
  const Dither halftone = convert->dither16;
  EXPECT_NE(verterr, nullptr);
  EXPECT_NE(halftone, nullptr);
  EXPECT_NE(verterr, halftone);
  // An unknown method number switches dithering off; it does not keep the half-tone chosen just
  // before.
  colorspace_convert_set_dither(convert.get(), 7);
  EXPECT_EQ(convert->dither16, nullptr);
}

TEST(ConvertDither, HalftoneAddsTheOrderedPatternByColumnAndLine) {
  auto convert = make_convert(PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_Y16, 9, 1);
  colorspace_convert_set_dither(convert.get(), 2);
  std::uint16_t *line = convert->tmpline16.data();
  // The line holds four components per pixel, so index 5 is the second component of pixel 1 and
  // index 28 the first of pixel 7. The four components of a pixel get the same addition, as
  // indices 0 and 3 show.
  std::fill_n(line, 4 * 9, 1000);
  // The addition for pixel 1 is 96, and 65500 + 96 = 65596 would wrap to 60 in 16 bits, so the
  // routine has to saturate.
  line[5] = 65500;
  convert->dither16(convert.get(), 11);
  EXPECT_EQ(line[0], 1000 + 160);  // pixel 0, line 11 % 8 = 3
  EXPECT_EQ(line[3], 1000 + 160);
  EXPECT_EQ(line[4], 1000 + 96);    // pixel 1
  EXPECT_EQ(line[5], 65535);        // saturates at full scale
  EXPECT_EQ(line[28], 1000 + 92);   // pixel 7
  EXPECT_EQ(line[32], 1000 + 160);  // pixel 8 starts the pattern again
}

TEST(ConvertDither, VerticalErrorCarriesTheDroppedByteToTheNextLineAndFrame) {
  auto convert = make_convert(PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_Y16, 1, 1);
  colorspace_convert_set_dither(convert.get(), 1);
  std::uint16_t *line = convert->tmpline16.data();
  // Refills the line on each call because the dither changes it in place. What passes from one
  // call to the next is the error kept in the converter.
  auto run = [&](std::uint16_t value, int j) {
    std::fill_n(line, 4, value);
    convert->dither16(convert.get(), j);
    return line[0];
  };
  EXPECT_EQ(run(0x1234, 0), 0x1234);
  EXPECT_EQ(run(0x1234, 1), 0x1234 + 0x34);
  EXPECT_EQ(run(0x1234, 0), 0x1234 + 0x68);  // a new frame keeps the error
  // The error left by the last call is the low byte of 0x1234 + 0x68 = 0x129c. Adding 0x9c to
  // 0xffff saturates, and the low byte of the saturated value, 0xff, becomes the new error.
  EXPECT_EQ(run(0xffff, 1), 0xffff);
  EXPECT_EQ(convert->errline[0], 0xff);
}

// A gradient card with varied chroma.
std::vector<std::uint8_t> card(PmfVideoFormat format, int width, int height, unsigned seed) {
  std::vector<std::uint8_t> frame = make_frame(format, width, height);
  fill_random(frame, seed);
  return frame;
}

TEST(ConvertDither, EightBitPairsNeverDither) {
  constexpr int kWidth = 17, kHeight = 9;
  const std::vector<std::uint8_t> src = card(PMF_VIDEO_FORMAT_I420, kWidth, kHeight, 3);
  std::vector<std::vector<std::uint8_t>> results;
  for (int method : {0, 1, 2}) {
    auto convert = make_convert(PMF_VIDEO_FORMAT_RGBA, PMF_VIDEO_FORMAT_I420, kWidth, kHeight);
    EXPECT_FALSE(convert->use_16bit);
    colorspace_convert_set_dither(convert.get(), method);
    std::vector<std::uint8_t> dest = make_frame(PMF_VIDEO_FORMAT_RGBA, kWidth, kHeight);
    // The frame is converted twice because vertical error carries over from one frame to the next:
    // an error wrongly collected in the first pass would change the second.
    colorspace_convert_convert(convert.get(), dest.data(), src.data());
    colorspace_convert_convert(convert.get(), dest.data(), src.data());
    // Stronger than comparing the output: a 16-bit line that is still all zeros shows that the
    // conversion left no 16-bit samples behind.
    EXPECT_TRUE(std::all_of(convert->tmpline16.begin(), convert->tmpline16.end(),
                            [](std::uint16_t s) { return s == 0; }));
    results.push_back(dest);
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
}

TEST(ConvertDither, ASixteenBitSideDithers) {
  constexpr int kWidth = 16, kHeight = 8;
  std::vector<std::uint8_t> src = make_frame(PMF_VIDEO_FORMAT_Y16, kWidth, kHeight);
  for (std::size_t i = 0; i < src.size(); ++i)
    src[i] = static_cast<std::uint8_t>(i % 2 ? 16 + i / 2 : 0);
  std::vector<std::vector<std::uint8_t>> results;
  // Method 0 is the reference the others are compared with. Method 7 is unknown and has to give
  // the same frame as no dithering.
  for (int method : {0, 1, 2, 7}) {
    auto convert = make_convert(PMF_VIDEO_FORMAT_RGBA, PMF_VIDEO_FORMAT_Y16, kWidth, kHeight);
    EXPECT_TRUE(convert->use_16bit);
    colorspace_convert_set_dither(convert.get(), method);
    std::vector<std::uint8_t> dest = make_frame(PMF_VIDEO_FORMAT_RGBA, kWidth, kHeight);
    colorspace_convert_convert(convert.get(), dest.data(), src.data());
    results.push_back(dest);
  }
  EXPECT_NE(results[1], results[0]);
  EXPECT_NE(results[2], results[0]);
  EXPECT_EQ(results[3], results[0]);
}

// A 16-bit source whose samples all lie 3/4 of the way between two 8-bit levels, packed into
// 8 bits: without dithering every sample drops to the lower level; both dithers raise 3 in
// 4 samples of each column (vertical error, over 4 lines) or of each 8 x 8 block (half-tone)
// to the upper one, so the mean keeps the dropped fraction. Alpha is dithered too.
TEST(ConvertDither, EightBitDestinationsKeepTheDroppedBitsOnAverage) {
  constexpr int kSize = 8;
  // The low byte 0xc0 is 192, which is 3/4 of the 256 steps between the levels 0x12 and 0x13.
  constexpr std::uint16_t kSample = 0x12c0;
  std::vector<std::uint8_t> src = make_frame(PMF_VIDEO_FORMAT_AYUV64, kSize, kSize);
  for (std::size_t k = 0; k < src.size(); k += 2)
    std::memcpy(&src[k], &kSample, sizeof kSample);
  struct Case {
    int method;
    int raised;  // samples at 0x13 among 4 x 64
  };
  // The frame has 8 * 8 pixels of 4 components, 256 samples, and 3/4 of them make 192. With
  // vertical error a column runs 0x12c0, 0x1380, 0x1340, 0x1300: the first packs to 0x12 and the
  // next three to 0x13, and the error is back at zero for the fifth line.
  for (const Case &c : {Case{0, 0}, Case{1, 192}, Case{2, 192}}) {
    auto convert = make_convert(PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_AYUV64, kSize, kSize);
    colorspace_convert_set_dither(convert.get(), c.method);
    std::vector<std::uint8_t> dest = make_frame(PMF_VIDEO_FORMAT_AYUV, kSize, kSize);
    colorspace_convert_convert(convert.get(), dest.data(), src.data());
    // The two counts add up to 256, so together they also rule out values other than 0x12 and
    // 0x13.
    EXPECT_EQ(std::count(dest.begin(), dest.end(), 0x13), c.raised) << "method " << c.method;
    EXPECT_EQ(std::count(dest.begin(), dest.end(), 0x12), 256 - c.raised) << "method " << c.method;
    if (c.method == 1) {
      // Per column: the error of lines 0 to 3 raises lines 1, 2 and 3, then starts again.
      for (int j = 0; j < kSize; ++j) {
        EXPECT_EQ(dest[4 * kSize * j], j % 4 ? 0x13 : 0x12) << "line " << j;
      }
    }
  }
}

// 8-bit samples widened for the 16-bit chain and narrowed again come back unchanged, as do
// 16-bit samples on the 8-bit grid.
TEST(ConvertSixteenBit, EightBitDataRoundTripsExactly) {
  constexpr int kWidth = 7, kHeight = 3;
  // Both formats of a pair belong to the same family, so no colour matrix comes in between and the
  // round trip tests just the widening and the narrowing.
  for (auto [narrow, wide] : {std::pair{PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_AYUV64},
                              std::pair{PMF_VIDEO_FORMAT_ARGB, PMF_VIDEO_FORMAT_ARGB64}}) {
    SCOPED_TRACE(format_name(narrow));
    const std::vector<std::uint8_t> src = card(narrow, kWidth, kHeight, 17);
    auto up = make_convert(wide, narrow, kWidth, kHeight);
    auto down = make_convert(narrow, wide, kWidth, kHeight);
    ASSERT_TRUE(up->use_16bit);
    std::vector<std::uint8_t> deep = make_frame(wide, kWidth, kHeight);
    std::vector<std::uint8_t> back = make_frame(narrow, kWidth, kHeight);
    colorspace_convert_convert(up.get(), deep.data(), src.data());
    colorspace_convert_convert(down.get(), back.data(), deep.data());
    EXPECT_EQ(back, src);
    // Samples are stored low byte first here. A zero low byte means that widening shifts the value
    // up, so 0xab becomes 0xab00, not 0xabab.
    for (std::size_t k = 0; k < deep.size(); k += 2) {
      ASSERT_EQ(deep[k], 0) << "low byte of sample " << k / 2;
    }
  }
}

TEST(ConvertInterlaced, FramesConvertAsProgressiveEitherWay) {
  const std::vector<std::uint8_t> src = card(PMF_VIDEO_FORMAT_I420, 6, 8, 5);
  std::vector<std::uint8_t> results[2];
  for (gboolean interlaced : {gboolean(FALSE), gboolean(TRUE)}) {
    auto convert = make_convert(PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_I420, 6, 8);
    colorspace_convert_set_interlaced(convert.get(), interlaced);
    // The flag doubles as the array index: FALSE is 0 and TRUE is 1.
    results[interlaced] = make_frame(PMF_VIDEO_FORMAT_Y444, 6, 8);
    colorspace_convert_convert(convert.get(), results[interlaced].data(), src.data());
  }
  EXPECT_EQ(results[0], results[1]);
}

// --- every pair -------------------------------------------------------------------------------

class EveryPairTest : public testing::TestWithParam<PmfVideoFormat> {};

// Every destination format from this source, at odd and even sizes with tails of 1, 2 and 3
// pixels: the conversion stays inside both frames (the sanitizers watch) and writes every
// pixel (two destinations prefilled differently read back the same).
TEST_P(EveryPairTest, ConvertsATestCardIntoEveryFormat) {
  const PmfVideoFormat from = GetParam();
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 2}, {3, 5}, {5, 3}, {6, 4}, {7, 7}, {16, 9}};
  std::array<guint32, 256> palette;
  // The seed is fixed, so each run uses the same random palette and a failure can be repeated.
  std::mt19937 random(7);
  for (guint32 &entry : palette)
    entry = static_cast<guint32>(random());
  for (PmfVideoFormat to : kLineFormats) {
    for (auto [width, height] : sizes) {
      SCOPED_TRACE(format_name(from) + " -> " + format_name(to) + " " + std::to_string(width) +
                   "x" + std::to_string(height));
      auto convert = make_convert(to, from, width, height);
      ASSERT_NE(convert, nullptr);
      // Without a palette this source cannot be converted, and the assertion below would fail for
      // each destination.
      if (from == PMF_VIDEO_FORMAT_RGB8_PALETTED)
        colorspace_convert_set_palette(convert.get(), palette.data());
      ASSERT_TRUE(colorspace_convert_can_convert(convert.get()));
      const std::vector<std::uint8_t> src = card(from, width, height, 11);
      std::vector<std::uint8_t> zeros = make_frame(to, width, height, 0x00);
      std::vector<std::uint8_t> ones = make_frame(to, width, height, 0xff);
      colorspace_convert_convert(convert.get(), zeros.data(), src.data());
      colorspace_convert_convert(convert.get(), ones.data(), src.data());
      const guint32 *to_palette = colorspace_convert_get_palette(convert.get());
      // The frames are compared through read_back, not byte by byte, because padding and unused
      // bits may keep their different prefills. A pixel that was skipped still holds 0x00 in one
      // frame and 0xff in the other.
      EXPECT_EQ(read_back(to, zeros, width, height, to_palette),
                read_back(to, ones, width, height, to_palette));
    }
  }
}

// The format name becomes the suffix of the test name, so it has to be unique among the line
// formats and made of characters that googletest accepts in names.
INSTANTIATE_TEST_SUITE_P(Formats, EveryPairTest, testing::ValuesIn(kLineFormats),
                         [](const testing::TestParamInfo<PmfVideoFormat> &param) {
                           return format_name(param.param);
                         });

// --- round trips ------------------------------------------------------------------------------

// YUV values of colours inside the RGB cube (so that RGB can hold them) go to RGB and back
// within 2 levels: each matrix truncates its fixed-point result, and the pair of them loses
// up to one level each way.
TEST(ConvertRoundTrip, YuvToRgbAndBackStaysWithinRounding) {
  for (ColorSpaceColorSpec spec : {COLOR_SPEC_YUV_BT470_6, COLOR_SPEC_YUV_BT709}) {
    int worst = 0;
    // Steps of 15 land exactly on 255, which gives 18 levels per component and 5832 colours for
    // each spec.
    for (int r = 0; r < 256; r += 15) {
      for (int g = 0; g < 256; g += 15) {
        for (int b = 0; b < 256; b += 15) {
          // Starting from an RGB colour ensures that the YUV value has a counterpart in RGB. An
          // arbitrary YUV triple could saturate on the way and come back far from where it
          // started.
          const Pixel yuv = convert_pixel(spec, COLOR_SPEC_RGB, {255, r, g, b});
          const Pixel back =
              convert_pixel(spec, COLOR_SPEC_RGB, convert_pixel(COLOR_SPEC_RGB, spec, yuv));
          for (int k = 1; k < 4; ++k)
            worst = std::max(worst, std::abs(back[k] - yuv[k]));
        }
      }
    }
    // Only the largest deviation is checked, once per spec. Alpha is left out of it, since the
    // loop over the components starts at 1.
    EXPECT_LE(worst, 2) << "spec " << spec;
  }
}

}  // namespace
}  // namespace pmf::colorspace::test
