// The pixels the kovarlu effects work on: 0x00RRGGBB in a 32-bit word, whatever byte order the
// caps of the stream give, and the few measures of them the effects share.
#pragma once

#include <glib.h>

#include <algorithm>

namespace pmf::kovarlu {

constexpr guint32 red(guint32 p) {
  return (p >> 16) & 0xff;
}
constexpr guint32 green(guint32 p) {
  return (p >> 8) & 0xff;
}
constexpr guint32 blue(guint32 p) {
  return p & 0xff;
}
constexpr guint32 rgb(guint32 r, guint32 g, guint32 b) {
  return (r << 16) | (g << 8) | b;
}
// Each component clamped to 0..255.
constexpr guint32 rgb_clamped(int r, int g, int b) {
  return rgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}
// Luma 0..255 with the BT.601 weights (77 + 150 + 29 = 256).
constexpr guint32 luma(guint32 p) {
  return (77 * red(p) + 150 * green(p) + 29 * blue(p)) >> 8;
}
// Each component of |p| plus |v| (0..255), saturating at 255.
constexpr guint32 add_saturating(guint32 p, guint32 v) {
  return rgb(std::min(red(p) + red(v), 255u), std::min(green(p) + green(v), 255u),
             std::min(blue(p) + blue(v), 255u));
}

inline constexpr guint32 kBlack = 0;

// Pixel (x, y) of a picture of |width| columns, with x and y clamped into it.
inline guint32 at_clamped(const guint32 *picture, int width, int height, int x, int y) {
  return picture[std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)];
}

}  // namespace pmf::kovarlu
