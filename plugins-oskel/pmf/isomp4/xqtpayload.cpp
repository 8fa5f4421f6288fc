// X-QT payloads and QuickTime sample descriptions through the checked byte cursor.
#include "plugins-oskel/pmf/isomp4/xqtpayload.h"

#include <pmf/base/pmfbytecursor.h>

#include <cstring>

namespace pmf::isomp4 {

namespace {

// Splits an X-QT RTP payload into header fields, an optional sample description and the offset of
// its media data, and turns a sample description entry into caps. Reads go through a ByteCursor
// whose ok() is checked after a group of reads, so values count only once it has passed. For codec
// data the caps function searches child boxes, and for AAC it goes on through nested descriptors.
// The spans passed between helpers are views into the input bytes.
constexpr guint32 fourcc(const char (&s)[5]) {
  return guint32(guint8(s[0])) << 24 | guint32(guint8(s[1])) << 16 | guint32(guint8(s[2])) << 8 |
         guint32(guint8(s[3]));
}

// The body of the first child box |type| among the boxes in |boxes|.
std::optional<std::span<const std::uint8_t>> child_box(std::span<const std::uint8_t> boxes,
                                                       guint32 type) {
  ByteCursor c(boxes.data(), boxes.size());
  while (c.ok() && c.remaining() >= 8) {
    const guint32 size = c.u32_be();
    const guint32 box = c.u32_be();
    // The size includes the 8 header bytes, so 8 means an empty body. Testing for less than 8
    // first keeps the subtraction from wrapping; sizes 0 and 1 are refused too.
    if (size < 8 || size - 8 > c.remaining())
      return std::nullopt;
    const std::span<const std::uint8_t> body = c.bytes(size - 8);
    if (box == type)
      return body;
  }
  return std::nullopt;
}

// An MPEG-4 descriptor's tag and body.
bool read_descriptor(ByteCursor &c, guint *tag, std::span<const std::uint8_t> *body) {
  *tag = c.u8();
  guint32 size = 0;
  // The length has 7 bits per byte, and a set high bit announces another, up to four bytes: 0x81
  // 0x05 gives 1 << 7 | 5 = 133.
  for (int i = 0; i < 4; i++) {
    const guint b = c.u8();
    size = size << 7 | (b & 0x7F);
    if (!(b & 0x80))
      break;
  }
  *body = c.bytes(size);
  return c.ok();
}

// The AudioSpecificConfig inside an "esds" box's body.
std::optional<std::span<const std::uint8_t>> esds_config(std::span<const std::uint8_t> esds) {
  ByteCursor c(esds.data(), esds.size());
  c.skip(4);  // version and flags
  guint tag;
  std::span<const std::uint8_t> es;
  // The descriptors nest: tag 3 (elementary stream) holds tag 4 (decoder configuration), which
  // holds tag 5 (decoder specific info).
  if (!read_descriptor(c, &tag, &es) || tag != 3)
    return std::nullopt;
  ByteCursor e(es.data(), es.size());
  e.skip(2);
  // The flags tell which optional fields stand before the next descriptor; each must be skipped in
  // this order.
  const guint flags = e.u8();
  if (flags & 0x80)
    e.skip(2);
  if (flags & 0x40)
    e.skip(e.u8());
  if (flags & 0x20)
    e.skip(2);
  std::span<const std::uint8_t> config;
  if (!read_descriptor(e, &tag, &config) || tag != 4)
    return std::nullopt;
  ByteCursor d(config.data(), config.size());
  // Object type, stream type, buffer size and two bit rates: 1 + 1 + 3 + 4 + 4 bytes.
  d.skip(13);
  std::span<const std::uint8_t> specific;
  if (!read_descriptor(d, &tag, &specific) || tag != 5)
    return std::nullopt;
  return specific;
}

PmfBuffer *buffer_of(std::span<const std::uint8_t> bytes) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
  // An empty span may have a null data pointer, which memcpy must not get.
  if (!bytes.empty())
    memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  return buffer;
}

}  // namespace

std::optional<XqtPayload> parse_xqt_payload(std::span<const std::uint8_t> payload) {
  ByteCursor c(payload.data(), payload.size());
  const guint b0 = c.u8();
  const guint b1 = c.u8();
  c.skip(2);  // cache flag and payload ID
  if (!c.ok())
    return std::nullopt;
  XqtPayload p;
  // For b0 = 0x0B the packing is 2, and both the sync and description bits are set.
  p.packing = (b0 >> 2) & 3;
  p.sync = (b0 & 0x02) != 0;
  p.has_description = (b0 & 0x01) != 0;
  if ((b0 >> 4) != 0 || p.packing == 0 || (b1 & 0x80) != 0)
    return std::nullopt;
  if (p.has_description) {
    // The description's length counts from here and includes its own 12 header bytes, hence the
    // minimum below.
    const std::size_t start = c.position();
    const guint flags = c.u16_be();
    const guint length = c.u16_be();
    // Only descriptions whole in one packet (start and finish both set).
    if (!c.ok() || (flags & 0x3000) != 0x3000 || length < 12 || length > payload.size() - start)
      return std::nullopt;
    p.media = c.u32_be();
    p.timescale = c.u32_be();
    ByteCursor tlv(payload.data() + c.position(), start + length - c.position());
    while (tlv.ok() && tlv.remaining() >= 4) {
      const guint size = tlv.u16_be();
      const guint tag = tlv.u16_be();
      const std::span<const std::uint8_t> body = tlv.bytes(size);
      if (!tlv.ok())
        return std::nullopt;
      // Other tags are passed over, and a later "sd" entry replaces an earlier one.
      if (tag == ('s' << 8 | 'd'))
        p.sample_description.assign(body.begin(), body.end());
    }
    // Media data starts at the next multiple of four: start 4 and length 30 give 37 & ~3 = 36.
    p.data_offset = (start + length + 3) & ~std::size_t(3);
  } else {
    p.data_offset = 4;
  }
  // A payload without media data is refused, also when the rounding passes its end.
  if (p.data_offset >= payload.size())
    return std::nullopt;
  return p;
}

PmfCaps *xqt_description_caps(std::span<const std::uint8_t> entry) {
  ByteCursor c(entry.data(), entry.size());
  const guint32 size = c.u32_be();
  const guint32 format = c.u32_be();
  if (!c.ok() || size < 16 || size > entry.size())
    return nullptr;
  c.skip(8);  // reserved and data reference index
  if (format == fourcc("avc1") || format == fourcc("jpeg")) {
    // Width and height lie at bytes 32 to 35, and the child boxes start at byte 86.
    c.skip(16);
    const guint width = c.u16_be();
    const guint height = c.u16_be();
    c.skip(50);
    // The entry may be longer than size, so ok() alone is not enough: a position beyond size would
    // make the subtraction for the child boxes wrap.
    if (!c.ok() || c.position() > size || width == 0 || height == 0)
      return nullptr;
    if (format == fourcc("jpeg"))
      return pmf_caps_new_simple("image/jpeg", "width", G_TYPE_INT, gint(width), "height",
                                 G_TYPE_INT, gint(height), NULL);
    const auto avcc = child_box(entry.subspan(c.position(), size - c.position()), fourcc("avcC"));
    if (!avcc || avcc->size() < 7)
      return nullptr;
    PmfBuffer *codec_data = buffer_of(*avcc);
    PmfCaps *caps = pmf_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc",
                                        "alignment", G_TYPE_STRING, "au", "width", G_TYPE_INT,
                                        gint(width), "height", G_TYPE_INT, gint(height),
                                        "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
    pmf_buffer_unref(codec_data);
    return caps;
  }
  if (format == fourcc("mp4a")) {
    const guint version = c.u16_be();
    c.skip(6);
    const guint channels = c.u16_be();
    c.skip(6);
    // The rate is 16.16 fixed point: 0xAC440000 gives 44100, and a fraction is dropped.
    const guint rate = c.u32_be() >> 16;
    // QuickTime's version 1 sound description has four more fields.
    if (version == 1)
      c.skip(16);
    if (!c.ok() || c.position() > size || channels == 0 || rate == 0)
      return nullptr;
    const auto esds = child_box(entry.subspan(c.position(), size - c.position()), fourcc("esds"));
    const auto config = esds ? esds_config(*esds) : std::nullopt;
    if (!config)
      return nullptr;
    PmfBuffer *codec_data = buffer_of(*config);
    PmfCaps *caps = pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format",
                                        G_TYPE_STRING, "raw", "channels", G_TYPE_INT,
                                        gint(channels), "rate", G_TYPE_INT, gint(rate),
                                        "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
    pmf_buffer_unref(codec_data);
    return caps;
  }
  // Other formats give no caps.
  return nullptr;
}

}  // namespace pmf::isomp4
