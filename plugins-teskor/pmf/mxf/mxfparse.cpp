// MXF byte structures read through the checked cursor.
#include "plugins-teskor/pmf/mxf/mxfparse.h"

#include <pmf/cxx/bytecursor.h>

#include <algorithm>
#include <cstring>

namespace pmf::mxf {

namespace {

// Turns MXF bytes into plain structs. A caller reads a KLV header, sorts its key with
// classify_key() and hands the value to the matching parser. Each parse_ function fills a local
// object and moves it to the caller's only on success, so a damaged value leaves the old result as
// it was. The primer has to be parsed before the metadata sets, which look up their tags in it.
constexpr guint8 kSmpte[4] = {0x06, 0x0e, 0x2b, 0x34};
// Bytes 4 to 12 of the keys of the file's structure (partition packs, primer, RIP).
constexpr guint8 kPackPrefix[9] = {0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
constexpr guint8 kIndexPrefix[9] = {0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};

bool has(const UL &key, std::size_t at, std::span<const guint8> bytes) {
  return std::memcmp(key.data() + at, bytes.data(), bytes.size()) == 0;
}

// A cut read gives an all-zero label and no error of its own, so callers have to ask the cursor's
// ok() afterwards.
UL read_ul(ByteCursor &c) {
  UL ul{};
  const auto bytes = c.bytes(16);
  if (bytes.size() == 16)
    std::copy(bytes.begin(), bytes.end(), ul.begin());
  return ul;
}

// Walks the items of a local set (2-byte tags and lengths); false on a cut item.
template <typename F>
bool for_each_local_item(std::span<const guint8> value, F &&f) {
  ByteCursor c(value);
  // An item needs 4 bytes of tag and length, so 1 to 3 leftover bytes end the walk without failing
  // it, and an empty value succeeds with no call to |f|.
  while (c.remaining() >= 4) {
    const guint16 tag = c.u16_be();
    const guint16 length = c.u16_be();
    const auto bytes = c.bytes(length);
    if (!c.ok())
      return false;
    f(tag, bytes);
  }
  return c.ok();
}

}  // namespace

std::string ul_to_string(std::span<const guint8> ul) {
  std::string out;
  out.reserve(ul.size() * 3);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < ul.size(); ++i) {
    if (i > 0)
      out += '.';
    out += kHex[ul[i] >> 4];
    out += kHex[ul[i] & 0xf];
  }
  return out;
}

std::string uuid_to_string(const UL &uuid) {
  // 32 digits, 4 hyphens and the terminating zero.
  char text[37];
  const guint8 *u = uuid.data();
  g_snprintf(text, sizeof text,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
             u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14],
             u[15]);
  return text;
}

KlvRead read_klv_header(std::span<const guint8> bytes, KlvHeader *out) {
  // The key and the first length byte; shorter input is kNeedMore even when its first bytes
  // already rule out a label.
  if (bytes.size() < 17)
    return KlvRead::kNeedMore;
  if (std::memcmp(bytes.data(), kSmpte, 4) != 0)
    return KlvRead::kInvalid;
  std::copy(bytes.begin(), bytes.begin() + 16, out->key.begin());
  const guint8 first = bytes[16];
  if (first < 0x80) {
    out->length = first;
    out->header_size = 17;
    return KlvRead::kOk;
  }
  // In the long form the low 7 bits count the length bytes that follow: 83 00 01 00 gives n = 3, a
  // length of 256 and a header of 20 bytes. More than 8 bytes would not fit in |length|.
  const std::size_t n = first & 0x7f;
  if (n == 0 || n > 8)
    return KlvRead::kInvalid;
  if (bytes.size() < 17 + n)
    return KlvRead::kNeedMore;
  guint64 length = 0;
  for (std::size_t i = 0; i < n; ++i)
    length = length << 8 | bytes[17 + i];
  out->length = length;
  out->header_size = 17 + n;
  return KlvRead::kOk;
}

KeyKind classify_key(const UL &key) {
  if (!has(key, 0, kSmpte))
    return KeyKind::kOther;
  if (has(key, 4, kPackPrefix)) {
    // parse_partition_pack() relies on this range check, since it takes any byte 13 other than 02
    // and 03 for a footer.
    if (key[13] >= 0x02 && key[13] <= 0x04 && key[14] >= 0x01 && key[14] <= 0x04)
      return KeyKind::kPartitionPack;
    if (key[13] == 0x05 && key[14] == 0x01)
      return KeyKind::kPrimerPack;
    if (key[13] == 0x11 && key[14] == 0x01)
      return KeyKind::kRandomIndexPack;
    return KeyKind::kOther;
  }
  if (has(key, 4, kIndexPrefix) && key[13] == 0x10 && key[14] == 0x01)
    return KeyKind::kIndexSegment;
  static constexpr guint8 kGc[4] = {0x0d, 0x01, 0x03, 0x01};
  if (has(key, 8, kGc)) {
    if (key[4] == 0x01 && (key[12] == 0x05 || key[12] == 0x06 || key[12] == 0x07 ||
                           (key[12] >= 0x15 && key[12] <= 0x18)))
      return KeyKind::kEssenceElement;
    if (key[12] == 0x04 || key[12] == 0x14)
      return KeyKind::kSystemItem;
    return KeyKind::kOther;
  }
  static constexpr guint8 kStructural[3] = {0x0d, 0x01, 0x01};
  if (key[4] == 0x02 && key[5] == 0x53 && has(key, 8, kStructural))
    return KeyKind::kMetadataSet;
  static constexpr guint8 kFillTail[5] = {0x03, 0x01, 0x02, 0x10, 0x01};
  if (key[4] == 0x01 && has(key, 8, kFillTail))
    return KeyKind::kFill;
  return KeyKind::kOther;
}

bool parse_partition_pack(const UL &key, std::span<const guint8> value, PartitionPack *out) {
  PartitionPack pack;
  pack.kind = key[13] == 0x02   ? PartitionKind::kHeader
              : key[13] == 0x03 ? PartitionKind::kBody
                                : PartitionKind::kFooter;
  // Byte 14 holds both states: 01 is neither, 02 closed, 03 complete, 04 both.
  pack.closed = key[14] == 0x02 || key[14] == 0x04;
  pack.complete = key[14] == 0x03 || key[14] == 0x04;
  ByteCursor c(value);
  pack.major_version = c.u16_be();
  pack.minor_version = c.u16_be();
  pack.kag_size = c.u32_be();
  pack.this_partition = c.u64_be();
  pack.previous_partition = c.u64_be();
  pack.footer_partition = c.u64_be();
  pack.header_byte_count = c.u64_be();
  pack.index_byte_count = c.u64_be();
  pack.index_sid = c.u32_be();
  pack.body_offset = c.u64_be();
  pack.body_sid = c.u32_be();
  pack.operational_pattern = read_ul(c);
  if (!c.ok())
    return false;
  // A mismatched batch reads as empty, so a pack with a damaged container list still succeeds,
  // with no containers.
  for (const auto item : read_batch(c.rest())) {
    if (item.size() != 16)
      break;
    UL ul{};
    std::copy(item.begin(), item.end(), ul.begin());
    pack.essence_containers.push_back(ul);
  }
  *out = std::move(pack);
  return true;
}

bool parse_primer_pack(std::span<const guint8> value, Primer *out) {
  ByteCursor c(value);
  const guint32 count = c.u32_be();
  const guint32 size = c.u32_be();
  // An entry is a 2-byte tag and a 16-byte label. Testing the size first keeps the divisor at 18,
  // and dividing avoids the overflow that count * size could have: 53 bytes left hold 2 entries,
  // so a count of 3 fails.
  if (!c.ok() || size != 18 || count > c.remaining() / size)
    return false;
  Primer primer;
  for (guint32 i = 0; i < count; ++i) {
    const guint16 tag = c.u16_be();
    // A repeated tag keeps its last label.
    primer[tag] = read_ul(c);
  }
  if (!c.ok())
    return false;
  *out = std::move(primer);
  return true;
}

const MetadataItem *MetadataSet::find(guint16 tag) const {
  for (const MetadataItem &item : items) {
    if (item.tag == tag)
      return &item;
  }
  return nullptr;
}

bool parse_metadata_set(const UL &key, std::span<const guint8> value, const Primer &primer,
                        MetadataSet *out) {
  MetadataSet set;
  set.key = key;
  set.type = static_cast<guint16>(key[13] << 8 | key[14]);
  const bool ok = for_each_local_item(value, [&](guint16 tag, std::span<const guint8> bytes) {
    MetadataItem item;
    item.tag = tag;
    if (const auto found = primer.find(tag); found != primer.end())
      item.ul = found->second;
    // Copied, as the span only borrows the caller's bytes and the set outlives them in the
    // demuxer.
    item.value.assign(bytes.begin(), bytes.end());
    // An instance UID of another length stays an ordinary item and leaves has_instance_uid false.
    if (tag == 0x3c0a && bytes.size() == 16) {
      std::copy(bytes.begin(), bytes.end(), set.instance_uid.begin());
      set.has_instance_uid = true;
    }
    set.items.push_back(std::move(item));
  });
  if (!ok)
    return false;
  *out = std::move(set);
  return true;
}

bool parse_index_segment(std::span<const guint8> value, IndexSegment *out) {
  IndexSegment segment;
  // The callback cannot stop the walk, so this flag carries a bad item out of it and the whole
  // segment is refused at the end.
  bool entries_ok = true;
  const bool ok = for_each_local_item(value, [&](guint16 tag, std::span<const guint8> bytes) {
    ByteCursor c(bytes);
    switch (tag) {
      case 0x3f0b:
        segment.edit_rate.num = c.i32_be();
        segment.edit_rate.den = c.i32_be();
        break;
      case 0x3f0c:
        segment.start_position = c.i64_be();
        break;
      case 0x3f0d:
        segment.duration = c.i64_be();
        break;
      case 0x3f05:
        segment.edit_unit_byte_count = c.u32_be();
        break;
      case 0x3f06:
        segment.index_sid = c.u32_be();
        break;
      case 0x3f07:
        segment.body_sid = c.u32_be();
        break;
      case 0x3f0a: {
        const guint32 count = c.u32_be();
        const guint32 size = c.u32_be();
        // 11 bytes are the three single-byte fields and the 8-byte offset. An item's length has 16
        // bits, so after count and size at most 65527 / 11 = 5957 entries are reserved per item.
        if (!c.ok() || size < 11 || count > c.remaining() / size) {
          entries_ok = false;
          break;
        }
        segment.entries.reserve(count);
        for (guint32 i = 0; i < count; ++i) {
          // A cursor of its own for the entry lets bytes after the first 11 be passed over.
          ByteCursor entry = c.sub(size);
          IndexEntry e;
          e.temporal_offset = entry.i8();
          e.key_frame_offset = entry.i8();
          e.flags = entry.u8();
          e.stream_offset = entry.u64_be();
          segment.entries.push_back(e);
        }
        break;
      }
      default:
        break;
    }
    if (!c.ok())
      entries_ok = false;
  });
  if (!ok || !entries_ok)
    return false;
  *out = std::move(segment);
  return true;
}

bool parse_random_index_pack(std::span<const guint8> value, std::vector<RipEntry> *out) {
  // Pairs of a body SID and a partition offset, then the pack's overall length.
  if (value.size() < 4 || (value.size() - 4) % 12 != 0)
    return false;
  // A value of 40 bytes leaves 36 here, which is 3 entries; one of 4 bytes gives an empty list and
  // succeeds. The closing length is not compared with anything.
  ByteCursor c(value.first(value.size() - 4));
  std::vector<RipEntry> entries;
  while (c.remaining() >= 12) {
    RipEntry entry;
    entry.body_sid = c.u32_be();
    entry.offset = c.u64_be();
    entries.push_back(entry);
  }
  *out = std::move(entries);
  return true;
}

std::string utf16be_to_utf8(std::span<const guint8> bytes) {
  std::vector<gunichar2> units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Shifting the bytes together gives units in host order, which GLib expects. An odd last byte
    // is dropped by the loop's condition.
    const gunichar2 unit = static_cast<gunichar2>(bytes[i] << 8 | bytes[i + 1]);
    if (unit == 0)
      break;  // strings may be zero-terminated
    units.push_back(unit);
  }
  if (units.empty())
    return {};
  gchar *text =
      g_utf16_to_utf8(units.data(), static_cast<glong>(units.size()), nullptr, nullptr, nullptr);
  // GLib returns null for malformed UTF-16, such as a lone surrogate; the caller then sees the
  // same empty string as for no text.
  if (text == nullptr)
    return {};
  std::string out = text;
  g_free(text);
  return out;
}

std::vector<std::span<const guint8>> read_batch(std::span<const guint8> bytes) {
  ByteCursor c(bytes);
  const guint32 count = c.u32_be();
  const guint32 size = c.u32_be();
  std::vector<std::span<const guint8>> items;
  // A count of 0 passes with any item size; otherwise a size of 0 is refused before it can divide.
  if (!c.ok() || (count > 0 && (size == 0 || count > c.remaining() / size)))
    return items;
  // The spans own nothing, so the bytes behind them must outlive the result.
  for (guint32 i = 0; i < count; ++i)
    items.push_back(c.bytes(size));
  return items;
}

}  // namespace pmf::mxf
