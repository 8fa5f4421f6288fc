// BT.601 conversions between full-range RGB and studio-range YUV.

#include "plugins-vellam/pmf/videotestsrc/videocolor.h"

#include <algorithm>
#include <cmath>

namespace pmf::videotestsrc {
namespace {

// Rounds before clamping: 254.6 gives 255, and a negative result gives 0 instead of wrapping in
// the cast.
std::uint8_t clip(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

Color Color::from_rgb(int r, int g, int b, int a) {
  const double rf = r / 255.0, gf = g / 255.0, bf = b / 255.0;
  // The luma weights add up to 219, so white gives 16 + 219 = 235; each chroma row sums to zero,
  // which keeps grays at 128.
  return {clip(16.0 + 65.481 * rf + 128.553 * gf + 24.966 * bf),
          clip(128.0 - 37.797 * rf - 74.203 * gf + 112.0 * bf),
          clip(128.0 + 112.0 * rf - 93.786 * gf - 18.214 * bf),
          clip(r),
          clip(g),
          clip(b),
          clip(a)};
}

Color Color::from_yuv(int y, int u, int v, int a) {
  const double yf = 1.164 * (y - 16), uf = u - 128.0, vf = v - 128.0;
  return {clip(y),
          clip(u),
          clip(v),
          clip(yf + 1.596 * vf),
          clip(yf - 0.392 * uf - 0.813 * vf),
          clip(yf + 2.017 * uf),
          clip(a)};
}

Color Color::from_argb(guint32 argb) {
  // The shift is unsigned, so alpha needs no mask.
  return from_rgb((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff, argb >> 24);
}

std::uint8_t Color::gray() const {
  // The weights total 256 and 128 rounds: white gives 65408 >> 8 = 255.
  return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

}  // namespace pmf::videotestsrc
