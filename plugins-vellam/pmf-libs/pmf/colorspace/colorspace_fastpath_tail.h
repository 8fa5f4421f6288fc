// What the whole-frame routines leave to finish: the last column of a frame whose kernels
// work on pairs of pixels, and lines past those its kernels cover.
#pragma once

#include <pmf/colorspace/colorspace_private.h>

namespace pmf::colorspace {

// Finishes a frame of the fast paths between 8-bit YUV layouts (I420, YUY2, UYVY, AYUV, Y42B,
// Y444) whose kernels converted |columns| pixels of each of the first |lines| lines: the
// remaining pixels of those lines one by one, and every line from |lines| on through the
// converter's line routines (without a colour matrix: these paths keep the samples). Output
// equals the generic chain's, which takes the chroma of a 4:2:0 line pair from its second
// line and packs a pixel alone in its pair with its own chroma.
void finish_frame(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src,
                  int lines, int columns);

}  // namespace pmf::colorspace
