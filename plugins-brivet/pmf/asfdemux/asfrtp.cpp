// ASF headers and RTP payload headers through the checked byte cursor.
#include "plugins-brivet/pmf/asfdemux/asfrtp.h"

#include <pmf/base/pmfbytecursor.h>

#include <cstring>

#include "plugins-brivet/pmf/asfdemux/asfheaders.h"

namespace pmf::asf {

namespace {

// Turns the ASF header and the RTP payloads of a stream into pieces that together read as an ASF
// file. read_asf_header checks the header object and yields the fixed packet size and the header's
// length; data_object_start relies on that length to build the 50 bytes that open a data object.
// PacketAssembler cuts payloads into data packets and keeps a fragmented one in pending_ from call
// to call, and pad_data_packet then brings a short packet to full size.
constexpr guint32 kObjData = 2, kObjFile = 3, kObjHeader = 4;
constexpr std::size_t kDataObjectStart = 50;
constexpr guint32 kMaxPacketSize = 1 << 20;

ASFGuid guid_at(ByteCursor &c) {
  ASFGuid g;
  g.v1 = c.u32_le();
  g.v2 = c.u32_le();
  g.v3 = c.u32_le();
  g.v4 = c.u32_le();
  return g;
}

// The two-bit length type codes: 0 means the field is absent and 3 means four bytes, not three.
// The mask lets callers shift the flags byte without clearing the bits above.
guint field_size(guint type) {
  static constexpr guint kSizes[] = {0, 1, 2, 4};
  return kSizes[type & 3];
}

void write_le(std::uint8_t *at, guint64 value, guint size) {
  for (guint i = 0; i < size; i++)
    at[i] = std::uint8_t(value >> (8 * i));
}

// Goes from the last byte down so that at[0] ends up lowest: the bytes 34 12 give 0x1234. A size
// of 0 gives 0.
guint64 read_le(const std::uint8_t *at, guint size) {
  guint64 v = 0;
  for (guint i = size; i > 0; i--)
    v = v << 8 | at[i - 1];
  return v;
}

}  // namespace

bool read_asf_header(std::span<const std::uint8_t> header, HeaderInfo *info) {
  ByteCursor c(header.data(), header.size());
  ASFGuid guid = guid_at(c);
  const guint64 size = c.u64_le();
  const guint32 objects = c.u32_le();
  c.skip(2);
  // 30 bytes are the GUID (16), the size (8), the object count (4) and 2 more. A smaller size
  // would make the subtraction of 30 below wrap around.
  if (!c.ok() || pmf_asf_identify_guid(asf_object_guids, &guid) != kObjHeader || size < 30 ||
      size > header.size())
    return false;
  HeaderInfo out;
  out.header_size = std::size_t(size);
  ByteCursor objs(header.data() + 30, std::size_t(size) - 30);
  for (guint32 i = 0; i < objects && objs.ok() && objs.remaining() >= 24; i++) {
    const std::size_t start = objs.position();
    guid = guid_at(objs);
    const guint64 object_size = objs.u64_le();
    // The 24 bytes of GUID and size are already read, so only the body is compared with what
    // remains. The lower bound also makes each round move forward.
    if (!objs.ok() || object_size < 24 || object_size - 24 > objs.remaining())
      return false;
    if (pmf_asf_identify_guid(asf_object_guids, &guid) == kObjFile) {
      // File ID, sizes, dates, counts, durations, preroll and flags before the packet sizes.
      objs.skip(16 + 8 + 8 + 8 + 8 + 8 + 8 + 4);
      const guint32 min_size = objs.u32_le();
      const guint32 max_size = objs.u32_le();
      // Equal minimum and maximum sizes are what makes the packet size fixed; padding relies on
      // one size for the whole stream.
      if (!objs.ok() || min_size != max_size || min_size == 0 || min_size > kMaxPacketSize)
        return false;
      out.packet_size = min_size;
    }
    // Starts again from the first object and skips by absolute offset, because the branch above
    // may have read part of the body. An object at 0 of 104 bytes puts the next one at 104.
    objs = ByteCursor(header.data() + 30, std::size_t(size) - 30);
    objs.skip(start + std::size_t(object_size));
  }
  if (out.packet_size == 0)
    return false;
  if (header.size() >= out.header_size + kDataObjectStart) {
    ByteCursor d(header.data() + out.header_size, kDataObjectStart);
    guid = guid_at(d);
    out.has_data_object = pmf_asf_identify_guid(asf_object_guids, &guid) == kObjData;
  }
  *info = out;
  return true;
}

Bytes data_object_start(std::span<const std::uint8_t> header, const HeaderInfo &info) {
  // The data object's GUID, an unknown size, the file ID of the header, no packet count, and
  // the reserved 0x0101.
  static constexpr std::uint8_t kDataGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  Bytes out(kDataGuid, kDataGuid + 16);
  out.resize(kDataObjectStart, 0);
  // The file ID sits at the start of the file properties object's body.
  ByteCursor objs(header.data() + 30, info.header_size - 30);
  // 40 bytes are an object's GUID and size (24) and the file ID (16). If no file properties object
  // is found, the ID stays zero.
  while (objs.ok() && objs.remaining() >= 40) {
    const std::size_t start = objs.position();
    ASFGuid guid = guid_at(objs);
    const guint64 size = objs.u64_le();
    if (pmf_asf_identify_guid(asf_object_guids, &guid) == kObjFile) {
      const std::span<const std::uint8_t> id = objs.bytes(16);
      if (objs.ok())
        memcpy(out.data() + 24, id.data(), 16);
      break;
    }
    if (size < 24)
      break;
    objs = ByteCursor(header.data() + 30, info.header_size - 30);
    objs.skip(start + std::size_t(size));
  }
  out[48] = 0x01;
  out[49] = 0x01;
  return out;
}

bool pad_data_packet(Bytes *packet, guint32 packet_size) {
  if (packet->size() > packet_size)
    return false;
  if (packet->size() == packet_size)
    return true;
  std::size_t at = 0;
  if (packet->empty())
    return false;
  // The low four bits count the bytes that follow this one: 0x82 skips 3 bytes, so the length type
  // flags are at index 3.
  if ((*packet)[0] & 0x80)
    at += 1 + ((*packet)[0] & 0x0F);  // error correction data
  if (packet->size() < at + 2)
    return false;
  const guint flags = (*packet)[at];
  at += 2;  // the length type flags and the property flags
  // The fields lie in the order packet length, sequence, padding length, which is not the order of
  // their bits in the flags. Flags of 0x08 mean a one-byte padding length and neither of the
  // others.
  const guint length_size = field_size(flags >> 5);
  const guint sequence_size = field_size(flags >> 1);
  const guint padding_size = field_size(flags >> 3);
  if (packet->size() < at + length_size + sequence_size + padding_size)
    return false;
  const guint32 missing = packet_size - guint32(packet->size());
  if (length_size > 0)
    write_le(packet->data() + at, packet_size, length_size);
  if (padding_size > 0) {
    std::uint8_t *field = packet->data() + at + length_size + sequence_size;
    // The zeros about to be appended count as padding too: a 900-byte packet with padding 5,
    // brought to 1000, gets 105. With a one-byte field, 200 would become 300, which does not fit,
    // and the packet is refused.
    const guint64 padding = read_le(field, padding_size) + missing;
    if (padding >> (8 * padding_size) != 0)
      return false;
    write_le(field, padding, padding_size);
  }
  packet->resize(packet_size, 0);
  return true;
}

bool PacketAssembler::take(std::span<const std::uint8_t> payload, bool marker,
                           std::vector<Bytes> *out) {
  std::size_t at = 0;
  while (at < payload.size()) {
    ByteCursor c(payload.data() + at, payload.size() - at);
    const guint flags = c.u8();
    const guint32 length_or_offset = c.u24_be();
    if (flags & 0x20)
      c.skip(4);  // relative time
    if (flags & 0x10)
      c.skip(4);  // duration
    if (flags & 0x08)
      c.skip(4);  // location
    if (!c.ok()) {
      pending_.clear();
      return false;
    }
    const std::size_t header = c.position();
    if (flags & 0x40) {
      // A whole data packet: the length counts from its header.
      if (length_or_offset < header || length_or_offset > payload.size() - at) {
        pending_.clear();
        return false;
      }
      out->emplace_back(payload.begin() + std::ptrdiff_t(at + header),
                        payload.begin() + std::ptrdiff_t(at + length_or_offset));
      at += length_or_offset;
      continue;
    }
    // A fragment to the end of the payload, at its offset in the data packet.
    if (length_or_offset == 0)
      pending_.clear();
    // A fragment must start exactly where the gathered bytes end: after 1400 bytes, only offset
    // 1400 fits. A gap is not damage, so the answer is true, and later fragments are dropped until
    // one comes with offset 0.
    if (length_or_offset != pending_.size()) {
      pending_.clear();  // a fragment before it was lost
      return true;
    }
    pending_.insert(pending_.end(), payload.begin() + std::ptrdiff_t(at + header), payload.end());
    if (marker) {
      out->push_back(std::move(pending_));
      // A moved-from vector has no guaranteed content, and the offset test needs a size of 0 here.
      pending_.clear();
    }
    return true;
  }
  return true;
}

}  // namespace pmf::asf
