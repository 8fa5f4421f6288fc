// OGM packets read with the checked byte cursor.
#include "plugins-vellam/ext/ogg/ogmheader.h"

#include <pmf/base/pmfbytecursor.h>
#include <pmf/pmf.h>

#include <cstring>

namespace pmf::ogg {

// Decodes OGM stream headers and data packets, and turns a stream's unit counts into times and
// frame rates. parse_ogm_header fills an OgmHeader from a fixed little-endian layout, and
// ogm_units_to_time and ogm_frame_rate then work from its time_unit and samples_per_unit;
// parse_ogm_packet needs no header. Both parsers build a local result and assign it only on
// success, so the caller's struct is untouched when they return false.
bool parse_ogm_header(const guint8 *data, gsize size, OgmHeader *header) {
  if (data == nullptr || size < kOgmHeaderSize || data[0] != 0x01)
    return false;
  ByteCursor c(data, size);
  c.skip(1);
  const std::span<const std::uint8_t> type = c.bytes(8);
  OgmHeader h;
  if (memcmp(type.data(), "video\0\0\0", 8) == 0)
    h.kind = OgmKind::kVideo;
  else if (memcmp(type.data(), "audio\0\0\0", 8) == 0)
    h.kind = OgmKind::kAudio;
  else if (memcmp(type.data(), "text\0\0\0\0", 8) == 0)
    h.kind = OgmKind::kText;
  else
    return false;
  const std::span<const std::uint8_t> subtype = c.bytes(4);
  memcpy(h.subtype, subtype.data(), 4);
  c.skip(4);  // the size of the header structure
  h.time_unit = gint64(c.u64_le());
  h.samples_per_unit = gint64(c.u64_le());
  h.default_len = c.u32_le();
  h.buffer_size = c.u32_le();
  h.bits_per_sample = guint16(c.u16_le());
  c.skip(2);
  // 45 bytes are consumed by now; either branch takes the last 8, which makes the 53 of
  // kOgmHeaderSize.
  if (h.kind == OgmKind::kAudio) {
    h.channels = guint16(c.u16_le());
    h.block_align = guint16(c.u16_le());
    h.bytes_per_second = c.u32_le();
  } else {
    h.width = gint32(c.u32_le());
    h.height = gint32(c.u32_le());
  }
  // A 64-bit field with its top bit set turned negative in the cast and fails here too. The upper
  // bound keeps the products in the conversions below within 64 bits.
  if (!c.ok() || h.time_unit <= 0 || h.samples_per_unit <= 0 || h.time_unit > G_MAXINT ||
      h.samples_per_unit > G_MAXINT)
    return false;
  if (h.kind == OgmKind::kVideo && (h.width <= 0 || h.height <= 0))
    return false;
  if (h.kind == OgmKind::kAudio && h.channels == 0)
    return false;
  *header = h;
  return true;
}

bool parse_ogm_packet(const guint8 *data, gsize size, OgmPacket *packet) {
  if (data == nullptr || size == 0)
    return false;
  const guint8 flags = data[0];
  // Bit 1 of the flags is the count's high bit and bits 6 and 7 its low two, giving 0 to 7: 0x48
  // means one length byte and a key frame, 0xC2 seven bytes.
  const guint length_bytes = ((flags & 0x02) << 1) | ((flags >> 6) & 0x03);
  if (size < 1 + gsize(length_bytes))
    return false;
  OgmPacket p;
  p.payload = 1 + length_bytes;
  p.key = (flags & 0x08) != 0;
  if (length_bytes > 0) {
    guint64 units = 0;
    // The length is little-endian from data[1], so the loop starts at its last byte: 0x10 0x01
    // gives 0x0110, 272 units.
    for (guint i = length_bytes; i > 0; i--)
      units = (units << 8) | data[i];
    p.units = gint64(units & G_MAXINT64);
  }
  *packet = p;
  return true;
}

gint64 ogm_units_to_time(const OgmHeader &header, gint64 units) {
  if (units < 0 || header.time_unit <= 0 || header.samples_per_unit <= 0)
    return -1;
  if (header.kind == OgmKind::kAudio)
    return gint64(
        pmf_util_uint64_scale(guint64(units), PMF_SECOND, guint64(header.samples_per_unit)));
  // A time unit of 400000 with one sample per unit makes 25 units 25 * 40000000 ns, one second.
  return gint64(pmf_util_uint64_scale(guint64(units), guint64(header.time_unit) * 100,
                                      guint64(header.samples_per_unit)));
}

void ogm_frame_rate(const OgmHeader &header, gint *num, gint *den) {
  guint64 n = guint64(header.samples_per_unit) * 10000000u;
  guint64 d = guint64(MAX(header.time_unit, gint64(1)));
  // Euclid's algorithm; d is at least 1, so the divisor is never zero. 10000000/400000 has the
  // divisor 400000 and becomes 25/1.
  const guint64 divisor = [](guint64 a, guint64 b) {
    while (b != 0) {
      const guint64 t = a % b;
      a = b;
      b = t;
    }
    return a;
  }(n, d);
  n /= divisor;
  d /= divisor;
  // Halving both sides keeps the ratio roughly but may shift d down to 0, hence the MAX below.
  while (n > guint64(G_MAXINT) || d > guint64(G_MAXINT)) {
    n >>= 1;
    d >>= 1;
  }
  *num = gint(n);
  *den = gint(MAX(d, guint64(1)));
}

}  // namespace pmf::ogg
