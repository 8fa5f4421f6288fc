// Colour maths and the build-time tables: chromaticity conversions, the transfer function and
// its inverse, the matrices the colour-correction element builds, the generator's tables as
// compiled in, and matrix building writing its working only through the output function.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins-teskor/ext/cog/cogcolor.h"

// The generator's output, as the frame library compiles it in.
#define cog_resample_table_4tap generated_resample_table_4tap
#include "plugins-teskor/ext/cog/cogtables.c"
#undef cog_resample_table_4tap

namespace pmf::cog::test {
namespace {

// Black has no chromaticity, because X, Y and Z sum to zero and x and y are shares of that sum.
// The conversion has to answer with the fixed pair 0.3128, 0.329 and a Y of 0.
TEST(CogColor, ChromaticityConversions) {
  Color c;
  color_set(&c, 0, 0, 0);
  color_XYZ_to_xyY(&c);
  EXPECT_DOUBLE_EQ(c.v[0], 0.3128);
  EXPECT_DOUBLE_EQ(c.v[1], 0.329);
  EXPECT_DOUBLE_EQ(c.v[2], 0);
  // Here y is the divisor, so a y of 0 needs its own case: X must come out as exactly 0, not as
  // infinity or NaN.
  color_set(&c, 0.3, 0.0, 1);
  color_xyY_to_XYZ(&c);
  EXPECT_EQ(c.v[0], 0);
  color_set(&c, 0.3127, 0.329, 1);
  color_xyY_to_XYZ(&c);
  color_XYZ_to_xyY(&c);
  EXPECT_NEAR(c.v[0], 0.3127, 1e-12);
  EXPECT_NEAR(c.v[1], 0.329, 1e-12);
  EXPECT_NEAR(c.v[2], 1, 1e-12);
}

TEST(CogColor, TransferFunctionAndItsInverse) {
  Color c, d;
  // The first two inputs lie on either side of the switch between the two segments: 0.08 must
  // still take the linear one and 0.0812 already the power one. The third, 0.5, is checked only
  // through the round trip.
  color_set(&c, 0.08, 0.0812, 0.5);
  color_transfer_function_apply(&d, &c);
  EXPECT_DOUBLE_EQ(d.v[0], 0.08 / 4.5);
  EXPECT_DOUBLE_EQ(d.v[1], std::pow(0.0812 + 0.099, 2.2222222222222223));
  Color back;
  color_transfer_function_unapply(&back, &d);
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(back.v[k], c.v[k], 1e-9) << k;
  }
  // One value below the range, one inside and one above it: only the outer two may change.
  color_set(&c, -0.5, 0.5, 1.5);
  color_gamut_clamp(&d, &c);
  EXPECT_EQ(d.v[0], 0);
  EXPECT_EQ(d.v[1], 0.5);
  EXPECT_EQ(d.v[2], 1);
}

TEST(CogColor, StudioRangeMatrices) {
  ColorMatrix m;
  color_matrix_build_yuv_to_rgb_601(&m);
  Color c;
  color_set(&c, 16, 128, 128);
  // Source and destination are the same colour, so the apply has to read all three components
  // before it stores the first result.
  color_matrix_apply(&m, &c, &c);
  for (double v : c.v) {
    EXPECT_NEAR(v, 0, 1e-12);
  }
  color_set(&c, 235, 128, 128);
  color_matrix_apply(&m, &c, &c);
  for (double v : c.v) {
    EXPECT_NEAR(v, 1, 1e-12);
  }

  // RGB -> YCbCr inverts YCbCr -> RGB.
  ColorMatrix to_yuv;
  color_matrix_build_rgb_to_yuv_601(&to_yuv);
  // A strongly coloured value with both chroma components far from 128, so that every matrix
  // column takes part. Nothing is rounded to integers on the way, which is why 1e-9 is enough.
  color_set(&c, 81, 90, 240);
  Color rgb, yuv;
  color_matrix_apply(&m, &rgb, &c);
  color_matrix_apply(&to_yuv, &yuv, &rgb);
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(yuv.v[k], c.v[k], 1e-9);
  }

  ColorMatrix bt;
  color_matrix_build_bt709_to_bt601(&bt);
  color_set(&c, 235, 128, 128);
  color_matrix_apply(&bt, &c, &c);
  EXPECT_NEAR(c.v[0], 235, 1e-9);
  EXPECT_NEAR(c.v[1], 128, 1e-9);
}

// The output function receives nothing but the text, so what it collects has to live outside the
// test and be cleared before each use.
std::string working;
void collect(const char *text) {
  working += text;
}

TEST(CogColor, XyzMatricesAndTheirWorking) {
  working.clear();
  // The function is installed around this one build and taken out again at once, so that the
  // matrices built further down add nothing to the text.
  color_set_print_func(collect);
  ColorMatrix m;
  color_matrix_build_rgb_to_XYZ_601(&m);
  color_set_print_func(nullptr);
  Color c;
  color_set(&c, 1, 1, 1);
  color_matrix_apply(&m, &c, &c);
  color_XYZ_to_xyY(&c);
  EXPECT_NEAR(c.v[0], 0.3127, 1e-9);
  EXPECT_NEAR(c.v[1], 0.329, 1e-9);
  EXPECT_NEAR(c.v[2], 1, 1e-9);
  EXPECT_NE(working.find("white 0.3127 0.329 1\n"), std::string::npos) << working;
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // text begins with an opening bracket line.
  EXPECT_EQ(working.rfind("[\n", 0), 0u);

  // The display's matrix inverts its RGB -> XYZ matrix: its white maps to RGB 1, 1, 1.
  ColorMatrix dell;
  color_matrix_build_XYZ_to_rgb_dell(&dell);
  color_set(&c, 0.3135, 0.329, 1);
  color_xyY_to_XYZ(&c);
  color_matrix_apply(&dell, &c, &c);
  for (double v : c.v) {
    EXPECT_NEAR(v, 1, 1e-9);
  }

  ColorMatrix a, t;
  color_matrix_build_yuv_to_rgb_601(&a);
  color_matrix_copy(&t, &a);
  // Two transpositions give back the 3x3 part only. The fourth column ends up 0, although the
  // source matrix needs offsets there to map 16, 128, 128 to zero.
  color_matrix_transpose(&t);
  color_matrix_transpose(&t);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      EXPECT_DOUBLE_EQ(t.m[i][j], a.m[i][j]);
    }
  EXPECT_EQ(t.m[0][3], 0);
}

TEST(CogTables, ResamplingTableRows) {
  // Each row holds the table index and then its four taps. Rows 64 and 192 mirror each other, and
  // 255 has moved the whole weight from the second tap to the third.
  const int rows[][5] = {{0, 0, 64, 0, 0},     {1, 0, 64, 0, 0},      {2, 0, 64, 0, 0},
                         {64, -9, 57, 19, -3}, {128, -8, 40, 40, -8}, {192, -3, 19, 57, -9},
                         {255, 0, 0, 64, 0}};
  for (const auto &r : rows) {
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(generated_resample_table_4tap[r[0]][k], r[k + 1]) << r[0];
    }
  }
  // A sum of 64 keeps flat areas at their level after a division by 64. Row 64, for example, gives
  // -9 + 57 + 19 - 3 = 64.
  for (int p = 0; p < 256; p++) {
    int sum = 0;
    for (int k = 0; k < 4; k++) {
      sum += generated_resample_table_4tap[p][k];
      EXPECT_GE(generated_resample_table_4tap[p][k], -10);
      EXPECT_LE(generated_resample_table_4tap[p][k], 64);
    }
    EXPECT_EQ(sum, 64) << p;
  }
}

struct TableCase {
  const char *name;
  const int *table;
  int expect[12];
};

// Each table is three rows of three coefficients and an offset, scaled by 256 for 8 bits and by 64
// for 6. In the first row, white gives 298 * 235 + 409 * 128 - 57068 = 65314, which is 255 after
// dividing by 256.
const TableCase kTables[] = {
    {"ycbcr_to_rgb_8bit_sdtv",
     cog_ycbcr_to_rgb_matrix_8bit_sdtv,
     {298, 0, 409, -57068, 298, -100, -208, 34707, 298, 516, 0, -70870}},
    {"ycbcr_to_rgb_8bit_hdtv",
     cog_ycbcr_to_rgb_matrix_8bit_hdtv,
     {298, 0, 459, -63514, 298, -55, -136, 19681, 298, 541, 0, -73988}},
    {"ycbcr_to_rgb_6bit_sdtv",
     cog_ycbcr_to_rgb_matrix_6bit_sdtv,
     {75, 0, 102, -14267, 75, -25, -52, 8677, 75, 129, 0, -17717}},
    {"ycbcr_to_rgb_6bit_hdtv",
     cog_ycbcr_to_rgb_matrix_6bit_hdtv,
     {75, 0, 115, -15878, 75, -14, -34, 4920, 75, 135, 0, -18497}},
    {"rgb_to_ycbcr_8bit_sdtv",
     cog_rgb_to_ycbcr_matrix_8bit_sdtv,
     {66, 129, 25, 4096, -38, -74, 112, 32768, 112, -94, -18, 32768}},
    {"rgb_to_ycbcr_8bit_hdtv",
     cog_rgb_to_ycbcr_matrix_8bit_hdtv,
     {47, 157, 16, 4096, -26, -87, 112, 32768, 112, -102, -10, 32768}},
    {"sdtv_to_hdtv",
     cog_ycbcr_sdtv_to_ycbcr_hdtv_matrix_8bit,
     {256, -30, -53, 10600, 0, 261, 29, -4367, 0, 19, 262, -3289}},
    {"hdtv_to_sdtv",
     cog_ycbcr_hdtv_to_ycbcr_sdtv_matrix_8bit,
     {256, 25, 49, -9536, 0, 253, -28, 3958, 0, -19, 252, 2918}},
};

class GeneratedMatrices : public ::testing::TestWithParam<TableCase> {};

TEST_P(GeneratedMatrices, EqualTheListedValues) {
  const TableCase &tc = GetParam();
  for (int k = 0; k < 12; k++) {
    EXPECT_EQ(tc.table[k], tc.expect[k]) << k;
  }
}

// The names become part of the test names, so they must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Tables, GeneratedMatrices, ::testing::ValuesIn(kTables),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace pmf::cog::test
