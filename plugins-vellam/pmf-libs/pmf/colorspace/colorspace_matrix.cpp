// The fixed-point colour matrices between RGB and the two YUV specs, between the YUV specs,
// and between gray (full-range luma, as the JPEG spec's) and each other spec, for the 8-bit
// and the 16-bit working line. Each converts the first `width` pixels of
// the converter's working line and leaves alpha alone.

#include <pmf/colorspace/colorspace_private.h>
#include <pmf/colorspace/colorspaceorc.h>

#include <algorithm>
#include <utility>

namespace {

// Coefficients of one matrix: row k gives component k + 1 of the result from components
// 1 to 3 of the source, plus an offset for the 8-bit line (the 16-bit line uses 256 times
// it). Products and sums are 32-bit, shifted right by 8 with sign. Where the luma row's
// offset includes `round8`, half an 8-bit step that rounds the 8-bit result, the 16-bit line
// rounds by half of its own step instead.
struct Coefficients {
  int m[3][4];
  bool rgb_to_yuv;
  int round8 = 0;
};

// The offset of row |k| on the 16-bit line.
constexpr int offset16(const Coefficients &C, int k) {
  if (k == 0 && C.round8)
    return (C.m[0][3] - C.round8) * 256 + 128;
  return C.m[k][3] * 256;
}

constexpr Coefficients kRgbToBt470_6{
    {{66, 129, 25, 4096}, {-38, -74, 112, 32768}, {112, -94, -18, 32768}}, true};
constexpr Coefficients kRgbToBt709{
    {{47, 157, 16, 4096}, {-26, -87, 112, 32768}, {112, -102, -10, 32768}}, true};
constexpr Coefficients kBt470_6ToRgb{
    {{298, 0, 409, -57068}, {298, -100, -208, 34707}, {298, 516, 0, -70870}}, false};
constexpr Coefficients kBt709ToRgb{
    {{298, 0, 459, -63514}, {298, -55, -136, 19681}, {298, 541, 0, -73988}}, false};
constexpr Coefficients kBt709ToBt470_6{
    {{256, 25, 49, -9536}, {0, 253, -28, 3958}, {0, -19, 252, 2918}}, false};
constexpr Coefficients kBt470_6ToBt709{
    {{256, -30, -53, 10600}, {0, 261, 29, -4367}, {0, 19, 262, -3289}}, false};

// Gray is luma over the full range with neutral chroma: RGB takes it in every component and
// gives it by the BT.601 luma weights; the limited-range YUV specs scale it into 16 ... 235
// and back; the JPEG spec shares its luma. The offsets round to nearest.
constexpr Coefficients kGrayToRgb{{{256, 0, 0, 0}, {256, 0, 0, 0}, {256, 0, 0, 0}}, false};
constexpr Coefficients kRgbToGray{
    {{77, 150, 29, 128}, {0, 0, 0, 32768}, {0, 0, 0, 32768}}, false, 128};
constexpr Coefficients kGrayToLimited{
    {{220, 0, 0, 4224}, {0, 0, 0, 32768}, {0, 0, 0, 32768}}, false, 128};
constexpr Coefficients kLimitedToGray{
    {{298, 0, 0, -4640}, {0, 0, 0, 32768}, {0, 0, 0, 32768}}, false, 128};
constexpr Coefficients kGrayToJpeg{{{256, 0, 0, 0}, {0, 0, 0, 32768}, {0, 0, 0, 32768}}, false};

// The 8-bit matrices run as Orc kernels: one per result component, then one that puts the
// components back together with alpha into the spare working line, which takes the place of
// the working line. Results are clamped to 0 ... 255 throughout; for RGB to YUV that equals
// clamping chroma at 0 alone, as no 8-bit RGB input takes luma out of 16 ... 235 or chroma
// above 240.
template <const Coefficients &C>
void matrix8(ColorspaceConvert *convert) {
  const int n = convert->width;
  std::uint8_t *rows = convert->matrixrows.data();
  const std::uint8_t *line = convert->tmpline.data();
  for (int k = 0; k < 3; ++k)
    cogorc_matrix8_row(rows + k * n, line, C.m[k][0], C.m[k][1], C.m[k][2], C.m[k][3], n);
  cogorc_matrix8_merge(convert->matrixline.data(), line, rows, rows + n, rows + 2 * n, n);
  std::swap(convert->tmpline, convert->matrixline);
}

// The 16-bit matrices, in plain C++ (Orc has no unsigned 16 x 16 to 32-bit multiply): the
// offsets scale by 256 and results clamp to 0 ... 65535, except luma from RGB, which cannot
// leave its range, and chroma from RGB, clamped at 0 only.
template <const Coefficients &C>
void matrix16(ColorspaceConvert *convert) {
  std::uint16_t *line = convert->tmpline16.data();
  for (int i = 0; i < convert->width; ++i) {
    std::uint16_t *p = line + 4 * i;
    const int a = p[1], b = p[2], c = p[3];
    int out[3];
    for (int k = 0; k < 3; ++k) {
      const int v = (C.m[k][0] * a + C.m[k][1] * b + C.m[k][2] * c + offset16(C, k)) >> 8;
      if (C.rgb_to_yuv)
        out[k] = k == 0 ? v : std::max(0, v);
      else
        out[k] = std::clamp(v, 0, 65535);
    }
    for (int k = 0; k < 3; ++k)
      p[k + 1] = static_cast<std::uint16_t>(out[k]);
  }
}

void matrix_identity(ColorspaceConvert *) {}

struct MatrixRow {
  ColorSpaceColorSpec from;
  ColorSpaceColorSpec to;
  pmf::colorspace::MatrixPair pair;
};

constexpr MatrixRow kMatrices[] = {
    {COLOR_SPEC_RGB, COLOR_SPEC_YUV_BT470_6, {matrix8<kRgbToBt470_6>, matrix16<kRgbToBt470_6>}},
    {COLOR_SPEC_RGB, COLOR_SPEC_YUV_BT709, {matrix8<kRgbToBt709>, matrix16<kRgbToBt709>}},
    {COLOR_SPEC_YUV_BT470_6, COLOR_SPEC_RGB, {matrix8<kBt470_6ToRgb>, matrix16<kBt470_6ToRgb>}},
    {COLOR_SPEC_YUV_BT470_6,
     COLOR_SPEC_YUV_BT709,
     {matrix8<kBt470_6ToBt709>, matrix16<kBt470_6ToBt709>}},
    {COLOR_SPEC_YUV_BT709, COLOR_SPEC_RGB, {matrix8<kBt709ToRgb>, matrix16<kBt709ToRgb>}},
    {COLOR_SPEC_YUV_BT709,
     COLOR_SPEC_YUV_BT470_6,
     {matrix8<kBt709ToBt470_6>, matrix16<kBt709ToBt470_6>}},
    {COLOR_SPEC_GRAY, COLOR_SPEC_RGB, {matrix8<kGrayToRgb>, matrix16<kGrayToRgb>}},
    {COLOR_SPEC_RGB, COLOR_SPEC_GRAY, {matrix8<kRgbToGray>, matrix16<kRgbToGray>}},
    {COLOR_SPEC_GRAY, COLOR_SPEC_YUV_BT470_6, {matrix8<kGrayToLimited>, matrix16<kGrayToLimited>}},
    {COLOR_SPEC_YUV_BT470_6, COLOR_SPEC_GRAY, {matrix8<kLimitedToGray>, matrix16<kLimitedToGray>}},
    {COLOR_SPEC_GRAY, COLOR_SPEC_YUV_BT709, {matrix8<kGrayToLimited>, matrix16<kGrayToLimited>}},
    {COLOR_SPEC_YUV_BT709, COLOR_SPEC_GRAY, {matrix8<kLimitedToGray>, matrix16<kLimitedToGray>}},
    {COLOR_SPEC_GRAY, COLOR_SPEC_YUV_JPEG, {matrix8<kGrayToJpeg>, matrix16<kGrayToJpeg>}},
    {COLOR_SPEC_YUV_JPEG, COLOR_SPEC_GRAY, {matrix8<kGrayToJpeg>, matrix16<kGrayToJpeg>}},
};

}  // namespace

namespace pmf::colorspace {

MatrixPair find_matrix(ColorSpaceColorSpec from, ColorSpaceColorSpec to) {
  if (from == to)
    return {matrix_identity, matrix_identity};
  for (const MatrixRow &row : kMatrices) {
    if (row.from == from && row.to == to)
      return row.pair;
  }
  return {nullptr, nullptr};
}

}  // namespace pmf::colorspace
