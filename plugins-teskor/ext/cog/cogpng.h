// PNG images as cog frames: libpng reading from memory into a real ARGB frame that owns its
// pixels, every colour type (grey, grey with alpha, palette, RGB, RGB with alpha, 1 to 16 bits)
// expanded to A R G B bytes.
#pragma once

#include <glib.h>

#include "plugins-teskor/ext/cog/cogframe.h"

namespace pmf::cog {

// Images larger than this many pixels are refused rather than decoded.
constexpr guint64 kMaxPngPixels = 16u * 1024 * 1024;
// The most memory libpng may take for one chunk it reads (a colour profile, a compressed text).
constexpr gsize kMaxPngChunkBytes = 8u * 1024 * 1024;

// The decoded image, or nullptr when the data is not a PNG libpng decodes, ends early or is
// larger than kMaxPngPixels (or holds a chunk larger than kMaxPngChunkBytes); |error| then receives
// what was wrong (a static string).
CogFrame *cog_frame_new_from_png(const void *data, gsize size, const char **error = nullptr);

}  // namespace pmf::cog
