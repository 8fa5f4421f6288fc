// Dithering of the 16-bit working line just before it is packed: the low byte that an 8-bit
// pack drops is either carried down to the next line or offset by an ordered pattern. Sums
// saturate at full scale so that a bright sample never wraps to black.

#include <pmf/colorspace/colorspace_private.h>

#include <algorithm>

namespace {

std::uint16_t saturating_add(std::uint16_t a, int b) {
  return static_cast<std::uint16_t>(std::min(a + b, 65535));
}

void dither_verterr(ColorspaceConvert *convert, int) {
  std::uint16_t *line = convert->tmpline16.data();
  std::uint16_t *err = convert->errline.data();
  const int samples = 4 * convert->width;
  for (int i = 0; i < samples; ++i) {
    const std::uint16_t s = saturating_add(line[i], err[i]);
    line[i] = s;
    err[i] = s & 255;
  }
}

// Four times the 8 x 8 ordered-dither index matrix; row: pixel column mod 8, column: line
// mod 8.
constexpr std::uint8_t kHalftone[8][8] = {
    {0, 128, 32, 160, 8, 136, 40, 168},   {192, 64, 224, 96, 200, 72, 232, 104},
    {48, 176, 16, 144, 56, 184, 24, 152}, {240, 112, 208, 80, 248, 120, 216, 88},
    {12, 140, 44, 172, 4, 132, 36, 164},  {204, 76, 236, 108, 196, 68, 228, 100},
    {60, 188, 28, 156, 52, 180, 20, 148}, {252, 124, 220, 92, 244, 116, 212, 84},
};

void dither_halftone(ColorspaceConvert *convert, int j) {
  std::uint16_t *line = convert->tmpline16.data();
  const int samples = 4 * convert->width;
  for (int i = 0; i < samples; ++i)
    line[i] = saturating_add(line[i], kHalftone[(i >> 2) & 7][j & 7]);
}

}  // namespace

namespace pmf::colorspace {

Dither find_dither(int type) {
  switch (type) {
    case 1:
      return dither_verterr;
    case 2:
      return dither_halftone;
    default:
      return nullptr;
  }
}

}  // namespace pmf::colorspace
