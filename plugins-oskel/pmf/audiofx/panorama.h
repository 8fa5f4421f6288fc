/* The panning of one frame: mono to stereo and stereo to stereo, at a position p from -1
 * (left) to 1 (right).
 *
 *   mono x:             L = x (1 - p) / 2,   R = x (1 + p) / 2
 *   stereo l r, p > 0:  L = l (1 - p),       R = r + l p
 *   stereo l r, p <= 0: L = l + r (-p),      R = r (1 + p)
 *
 * Integer samples are rounded to the nearest value and saturate at their range. */
#pragma once

#include <glib.h>

#include <cstddef>

namespace pmf::audiofx {

// Pans |frames| frames of |in_channels| (1 or 2) interleaved samples of |in| into stereo
// frames of |out|.
void pan_s16(const gint16 *in, gint16 *out, std::size_t frames, int in_channels, double position);
void pan_f32(const float *in, float *out, std::size_t frames, int in_channels, double position);

}  // namespace pmf::audiofx
