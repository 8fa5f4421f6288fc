// Colours of the test pictures: each carries its studio-range YUV (BT.601) and its full-range
// RGB values, so that a picture looks the same in every pixel format.
#pragma once

#include <glib.h>

#include <cstdint>

namespace pmf::videotestsrc {

struct Color {
  std::uint8_t y, u, v;  // studio range: Y 16..235, U and V 16..240 around 128
  std::uint8_t r, g, b;  // 0..255
  std::uint8_t a;        // 255: opaque

  // From full-range RGB; YUV through the BT.601 matrix.
  static Color from_rgb(int r, int g, int b, int a = 255);
  // From studio-range YUV; RGB through the inverse matrix, clipped to 0..255.
  static Color from_yuv(int y, int u, int v, int a = 255);
  // From a colour property's 0xAARRGGBB.
  static Color from_argb(guint32 argb);

  // The gray level of the colour on a full-range gray scale (0 black, 255 white).
  std::uint8_t gray() const;
};

// The colours of the bar patterns. The 75 % bars and the PLUGE levels are given as the
// reference values of the standard signals, not computed, so that rounding cannot move them.
namespace colors {
inline constexpr Color kWhite{235, 128, 128, 255, 255, 255, 255};
inline constexpr Color kYellow{210, 16, 146, 255, 255, 0, 255};
inline constexpr Color kCyan{170, 166, 16, 0, 255, 255, 255};
inline constexpr Color kGreen{145, 54, 34, 0, 255, 0, 255};
inline constexpr Color kMagenta{106, 202, 222, 255, 0, 255, 255};
inline constexpr Color kRed{81, 90, 240, 255, 0, 0, 255};
inline constexpr Color kBlue{41, 240, 110, 0, 0, 255, 255};
inline constexpr Color kBlack{16, 128, 128, 0, 0, 0, 255};

inline constexpr Color kWhite75{180, 128, 128, 191, 191, 191, 255};
inline constexpr Color kYellow75{162, 44, 142, 191, 191, 0, 255};
inline constexpr Color kCyan75{131, 156, 44, 0, 191, 191, 255};
inline constexpr Color kGreen75{112, 72, 58, 0, 191, 0, 255};
inline constexpr Color kMagenta75{84, 184, 198, 191, 0, 191, 255};
inline constexpr Color kRed75{65, 100, 212, 191, 0, 0, 255};
inline constexpr Color kBlue75{35, 212, 114, 0, 0, 191, 255};

// Below black (-4 %) and above black (+4 %), for setting the black level of a display.
inline constexpr Color kSuperBlack{7, 128, 128, 0, 0, 0, 255};
inline constexpr Color kDarkGray{25, 128, 128, 10, 10, 10, 255};
// The in-phase and quadrature chroma references of the SMPTE bars.
inline constexpr Color kMinusI{16, 158, 95, 0, 15, 61, 255};
inline constexpr Color kPlusQ{16, 174, 149, 34, 0, 93, 255};
}  // namespace colors

}  // namespace pmf::videotestsrc
