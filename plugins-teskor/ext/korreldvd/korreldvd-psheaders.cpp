// Pack header and system header of the DVD demuxer's byte stream.
#include "plugins-teskor/ext/korreldvd/korreldvd-psheaders.h"

#include <pmf/cxx/bytecursor.h>

namespace pmf::korreldvd {

// Decodes the fixed-layout headers at the start of |data| and checks their marker bits. Both
// parsers answer kNeedMore when the bytes end too early and kLostSync when a fixed bit is wrong,
// and write |*out| only with kOk. The top two bits of byte 4 tell an MPEG-2 pack, 14 bytes and up
// to 7 of stuffing, from the 12-byte MPEG-1 form.
HeaderResult parse_pack_header(std::span<const guint8> data, PackHeader *out) {
  if (data.size() < 12)
    return HeaderResult::kNeedMore;
  const guint8 *d = data.data();
  const guint32 w1 = pmf::load_be<guint32>(d + 4);
  const guint32 w2 = pmf::load_be<guint32>(d + 8);
  PackHeader h;
  if ((d[4] & 0xC0) == 0x40) {
    h.mpeg2 = true;
    if (data.size() < 14)
      return HeaderResult::kNeedMore;
    if ((w1 & 0xC4000400u) != 0x44000400u || (w2 & 0x04010000u) != 0x04010000u || (d[12] & 3) != 3)
      return HeaderResult::kLostSync;
    // The 27 MHz extension only refines the 90 kHz base: (base × 300 + ext mod 300) / 300.
    h.scr = (static_cast<guint64>(w1 & 0x38000000u) << 3) |
            (static_cast<guint64>(w1 & 0x03FFF800u) << 4) |
            (static_cast<guint64>(w1 & 0x3FFu) << 5) | (w2 >> 27);
    // The bytes 01 89 C3 give 16384 + 8768 + 48 = 25200, or 1260000 bytes per second.
    h.mux_rate =
        (static_cast<guint32>(d[10]) << 14) | (static_cast<guint32>(d[11]) << 6) | (d[12] >> 2);
    h.stuffing = d[13] & 7;
    if (data.size() < 14 + h.stuffing)
      return HeaderResult::kNeedMore;
    for (guint i = 0; i < h.stuffing; i++)
      if (d[14 + i] != 0xFF)
        return HeaderResult::kLostSync;
    h.length = 14;
    h.scr_offset = 12;
  } else {
    if ((w1 & 0xF1000100u) != 0x21000100u || (w2 & 0x01800001u) != 0x01800001u)
      return HeaderResult::kLostSync;
    h.scr = (static_cast<guint64>(w1 & 0x0E000000u) << 5) |
            (static_cast<guint64>(w1 & 0x00FFFE00u) << 6) |
            (static_cast<guint64>(w1 & 0xFFu) << 7) | (w2 >> 25);
    h.mux_rate = (w2 & 0x7FFFFEu) >> 1;
    h.length = 12;
    h.scr_offset = 8;
  }
  *out = h;
  return HeaderResult::kOk;
}

HeaderResult parse_system_header(std::span<const guint8> data, SystemHeader *out) {
  if (data.size() < 6)
    return HeaderResult::kNeedMore;
  // The length field doesn't count the start code and itself, hence the 6.
  const guint length = pmf::load_be<guint16>(data.data() + 4) + 6u;
  if (data.size() < length)
    return HeaderResult::kNeedMore;
  // The fixed fields end at byte 12.
  if (length < 12)
    return HeaderResult::kLostSync;
  const guint8 *d = data.data();
  if (!(d[6] & 0x80) || !(d[8] & 0x01) || !(d[10] & 0x20) || (d[11] & 0x7F) != 0x7F)
    return HeaderResult::kLostSync;
  SystemHeader h;
  h.length = length;
  // In bytes per second, unlike the pack header's mux_rate, which stays in units of 50.
  h.rate_bound = ((((d[6] & 0x7Fu) << 15) | (static_cast<guint32>(d[7]) << 7) | (d[8] >> 1))) * 50;
  h.audio_bound = d[9] >> 2;
  h.video_bound = d[10] & 0x1F;
  // A length field of 18 makes 24 bytes in all and so 4 entries; one or two bytes left over are
  // ignored.
  h.entries = (length - 12) / 3;
  for (guint i = 0; i < h.entries; i++) {
    const guint8 *e = d + 12 + 3 * i;
    if (!(e[0] & 0x80) || (e[1] & 0xC0) != 0xC0)
      return HeaderResult::kLostSync;
  }
  *out = h;
  return HeaderResult::kOk;
}

}  // namespace pmf::korreldvd
