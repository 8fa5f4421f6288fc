// The shape wipe: the alpha of each pixel of a frame weighed by how far the wipe has come
// over the gray level of the mask at that pixel.
//
// Threads: any; the caller owns the memory.
#pragma once

#include <pmf/video/video.h>

#include <cstdint>

namespace pmf::shapewipe {

// The weight of a pixel whose mask level is |m| (0 to 1) at wipe |position| p with |border|
// b (both 0 to 1): clamp((m - p(1 + b) + b) / b, 0, 1); with no border a step, 1 above p and
// 0 below it (1 - p on p itself, the limit of the ramp).
double weight(double m, double position, double border);

// Writes |frame| (|width| x |height| of the packed 32-bit |format| with alpha) to |out| with
// each alpha times the weight of the |mask| level below it (8 or 16 bits a sample by
// |mask_depth|, 16-bit samples in the machine's order, rows as this library lays out gray
// frames), rounded.
void wipe(PmfVideoFormat format, const std::uint8_t *frame, std::uint8_t *out, int width,
          int height, const std::uint8_t *mask, int mask_depth, double position, double border);

}  // namespace pmf::shapewipe
