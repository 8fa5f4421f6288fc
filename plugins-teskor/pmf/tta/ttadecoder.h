/* The TTA frame decoder: adaptive Rice codes, the adaptive prediction filter, the fixed
 * first-order predictor and the inter-channel decorrelation, all restarted at every frame.
 * Plain C++ over memory, for ttadec, its tests, fuzz target and benchmark. */
#pragma once

#include <glib.h>

#include <cstddef>

namespace pmf::tta {

// Decodes one frame of |size| bytes at |in| holding |samples| samples per channel of
// |channels| channels (1 or 2) and |bytes| bytes per sample (1 to 3) into |out|, interleaved,
// channel 0 first, signed little-endian, |samples| x |channels| x |bytes| bytes. Returns the
// sample groups decoded from the frame's bytes: fewer than |samples| when they ran out, the
// rest of |out| then being silence.
std::size_t decode_frame(const guint8 *in, std::size_t size, guint channels, guint bytes,
                         std::size_t samples, guint8 *out);

}  // namespace pmf::tta
