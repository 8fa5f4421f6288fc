// Pack header reading for program streams of both MPEG generations.
#include <pmf/mpegdemux/mpegdemux-pack.h>

namespace pmf::mpegdemux {

bool read_pack_header(const guint8 *d, gsize size, PackHeader *out) {
  // Bits 01 at the top of byte 4 mark the MPEG-2 form. The masks below leave out the marker bits
  // that split the clock value into 3, 15 and 15 bits.
  if (size >= 14 && (d[4] & 0xC0) == 0x40) {
    out->scr =
        (static_cast<guint64>(d[4] & 0x38) << 27) | (static_cast<guint64>(d[4] & 0x03) << 28) |
        (static_cast<guint64>(d[5]) << 20) | (static_cast<guint64>(d[6] & 0xF8) << 12) |
        (static_cast<guint64>(d[6] & 0x03) << 13) | (static_cast<guint64>(d[7]) << 5) | (d[8] >> 3);
    // The 22-bit field counts units of 50 bytes per second.
    out->mux_rate = ((static_cast<guint64>(d[10]) << 14) | (d[11] << 6) | (d[12] >> 2)) * 50;
    out->length = 14u + (d[13] & 0x07);
    out->mpeg2 = true;
    return true;
  }
  if (size >= 12) {
    out->scr = (static_cast<guint64>(d[4] & 0x0E) << 29) | (static_cast<guint64>(d[5]) << 22) |
               (static_cast<guint64>(d[6] & 0xFE) << 14) | (static_cast<guint64>(d[7]) << 7) |
               (d[8] >> 1);
    out->mux_rate = ((static_cast<guint64>(d[9] & 0x7F) << 15) | (d[10] << 7) | (d[11] >> 1)) * 50;
    out->length = 12;
    out->mpeg2 = false;
    return true;
  }
  return false;
}

guint64 unwrap_scr(guint64 scr, guint64 last) {
  if (last == kNoScr)
    return scr;
  // The masked difference is the forward distance modulo 2^33; half the range or more counts as a
  // step back. From last = 2^33 - 10, an scr of 5 gives d = 15 and the result 2^33 + 5.
  gint64 d = static_cast<gint64>((scr - last) & (kScrWrap - 1));
  if (d >= static_cast<gint64>(kScrWrap / 2))
    d -= kScrWrap;
  const gint64 next = static_cast<gint64>(last) + d;
  // A step back past zero has no unsigned value, so the raw scr is returned.
  return next < 0 ? scr : static_cast<guint64>(next);
}

}  // namespace pmf::mpegdemux
