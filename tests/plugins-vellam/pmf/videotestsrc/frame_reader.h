// Reads pixels back out of raw-video frames of every format, written from the formats'
// definitions, to check what the video test source wrote.
#pragma once

#include <pmf/video/video.h>

#include <array>

namespace pmf::videotestsrc::test {

// The components of one pixel on an 8-bit scale: Y, U, V, alpha for YUV formats; R, G, B,
// alpha for RGB ones (the palette entry for the paletted one); the level in [0] for gray
// formats. Components a format lacks are -1.
using Pixel = std::array<int, 4>;

// Pixel (|x|, |y|) of |frame|, a frame of the fixed raw-video |caps|.
Pixel read_pixel(const PmfCaps *caps, const guint8 *frame, int x, int y);

}  // namespace pmf::videotestsrc::test
