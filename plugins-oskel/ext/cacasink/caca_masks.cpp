// cacasink's pixel layout.

#include "plugins-oskel/ext/cacasink/caca_masks.h"

namespace pmf::cacasink {
namespace {

// Converts the caps' colour masks and row size for libcaca. For 24 bits the four mask bytes are
// swapped and the empty low byte dropped: 0x00FF0000 becomes 0x0000FF00, then 0x000000FF.
guint32 convert(int bpp, int endianness, guint32 mask) {
  switch (bpp) {
    case 24:
      return GUINT32_SWAP_LE_BE(mask) >> 8;
    case 32:
      return GUINT32_SWAP_LE_BE(mask);
    case 16:
      return endianness == G_BIG_ENDIAN ? GUINT16_SWAP_LE_BE(static_cast<guint16>(mask))
                                        : static_cast<guint16>(mask);
    default:
      return mask;
  }
}

}  // namespace

Masks library_masks(int bpp, int endianness, guint32 red, guint32 green, guint32 blue) {
  return {convert(bpp, endianness, red), convert(bpp, endianness, green),
          convert(bpp, endianness, blue)};
}

// Adding 3 and clearing the low two bits rounds up: 5 pixels of 24 bits take 15 bytes, padded to
// 16.
unsigned row_pitch(int bpp, int width) {
  return (static_cast<unsigned>(bpp) * static_cast<unsigned>(width) / 8 + 3) & ~3u;
}

}  // namespace pmf::cacasink
