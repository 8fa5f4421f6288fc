// The palette of a FLIC animation and the conversion of its 8-bit indexed frames to 32-bit
// pixels (blue, green, red, 0 in memory order).
#pragma once

#include <glib.h>

typedef struct {
  guint width;
  guint height;
  guchar palvec[768];  // 256 entries of red, green, blue
} FlxColorSpaceConverter;

// A converter for frames of |width| x |height| with every palette entry 0.
FlxColorSpaceConverter *flx_colorspace_converter_new(gint width, gint height);
void flx_colorspace_converter_destroy(FlxColorSpaceConverter *flxpal);

// Entries from |start| (below 256) take |num| red-green-blue triples of |newpal|, as many as
// fit below 256; each component is shifted left by |scale| bits (low 8 bits kept).
void flx_set_palette_vector(FlxColorSpaceConverter *flxpal, guint start, guint num,
                            const guchar *newpal, gint scale);
// Entry |colr| (below 256) becomes |red|, |green|, |blue| shifted left by |scale| bits.
void flx_set_color(FlxColorSpaceConverter *flxpal, guint colr, guint red, guint green, guint blue,
                   gint scale);
// Writes the 4-byte pixel of every palette index of |src| (width x height of them) to |dest|,
// which must be another buffer.
void flx_colorspace_convert(FlxColorSpaceConverter *flxpal, const guchar *src, guchar *dest);
