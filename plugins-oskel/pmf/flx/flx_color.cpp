// The FLIC palette and its colour conversion.

#include "plugins-oskel/pmf/flx/flx_color.h"

#include <algorithm>
#include <cstring>

// Keeps a 256-entry palette and expands indexed pixels through it. The converter starts zeroed, so
// pixels come out black until palette entries are set, and the frame size given here fixes how
// much each conversion reads and writes.
FlxColorSpaceConverter *flx_colorspace_converter_new(gint width, gint height) {
  FlxColorSpaceConverter *flxpal = g_new0(FlxColorSpaceConverter, 1);
  flxpal->width = guint(width);
  flxpal->height = guint(height);
  return flxpal;
}

void flx_colorspace_converter_destroy(FlxColorSpaceConverter *flxpal) {
  g_return_if_fail(flxpal != NULL);
  g_free(flxpal);
}

void flx_set_palette_vector(FlxColorSpaceConverter *flxpal, guint start, guint num,
                            const guchar *newpal, gint scale) {
  g_return_if_fail(start < 0x100);
  // Limits the copy to the end of the palette: start 250 with 10 triples writes 6.
  const guint count = std::min(num, 0x100 - start);
  guchar *entries = flxpal->palvec + start * 3;
  if (scale == 0) {
    std::memcpy(entries, newpal, count * 3);
    return;
  }
  // A scale of 2 widens 6-bit components: 63 becomes 252.
  for (guint i = 0; i < count * 3; ++i)
    entries[i] = guchar(newpal[i] << scale);
}

void flx_set_color(FlxColorSpaceConverter *flxpal, guint colr, guint red, guint green, guint blue,
                   gint scale) {
  g_return_if_fail(colr < 0x100);
  guchar *entry = flxpal->palvec + colr * 3;
  entry[0] = guchar(red << scale);
  entry[1] = guchar(green << scale);
  entry[2] = guchar(blue << scale);
}

void flx_colorspace_convert(FlxColorSpaceConverter *flxpal, const guchar *src, guchar *dest) {
  g_return_if_fail(src != dest);
  const gsize pixels = gsize(flxpal->width) * gsize(flxpal->height);
  // Each index byte read yields four bytes, so dest needs four times the size of src.
  for (gsize i = 0; i < pixels; ++i, dest += 4) {
    const guchar *entry = flxpal->palvec + src[i] * 3;
    dest[0] = entry[2];
    dest[1] = entry[1];
    dest[2] = entry[0];
    dest[3] = 0;
  }
}
