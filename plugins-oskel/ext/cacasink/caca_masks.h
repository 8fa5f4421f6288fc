/* cacasink's pixel layout in libcaca's terms: the caps' colour masks (written for the bytes in
 * memory order, big-endian) as masks of the pixel value libcaca reads, and the row pitch. */
#pragma once

#include <glib.h>

namespace pmf::cacasink {

struct Masks {
  guint32 red, green, blue;
};

// 24 bits: byte-swapped and shifted down by 8; 32 bits: byte-swapped; 16 bits: the low 16
// bits, byte-swapped when |endianness| is 4321.
Masks library_masks(int bpp, int endianness, guint32 red, guint32 green, guint32 blue);

// Bytes per row of |width| pixels of |bpp| bits, padded to 4.
unsigned row_pitch(int bpp, int width);

}  // namespace pmf::cacasink
