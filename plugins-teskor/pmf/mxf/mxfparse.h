// The byte structures of MXF files (SMPTE 377M): KLV headers, partition packs, the primer
// pack, header metadata local sets, index table segments and the random index pack, read from
// bytes through the checked cursor. No GObject: the demuxer and the fuzz target share it.
#pragma once

#include <glib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace pmf::mxf {

// A SMPTE universal label, a UUID or any other 16-byte key.
using UL = std::array<guint8, 16>;

// |ul| as dotted lower-case hex bytes: "06.0e.2b.34...".
std::string ul_to_string(std::span<const guint8> ul);
// A 16-byte UUID as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string uuid_to_string(const UL &uuid);

struct KlvHeader {
  UL key{};
  guint64 length = 0;
  std::size_t header_size = 0;  // the key and the BER length
};

enum class KlvRead { kOk, kNeedMore, kInvalid };
// The KLV header at the start of |bytes|: kNeedMore when it is cut short, kInvalid when the
// key is no SMPTE label or the BER length is malformed or longer than 8 bytes.
KlvRead read_klv_header(std::span<const guint8> bytes, KlvHeader *out);
// The most bytes a KLV header takes here (a key and a BER length of 9 bytes).
inline constexpr std::size_t kMaxKlvHeader = 25;

enum class KeyKind {
  kPartitionPack,
  kPrimerPack,
  kMetadataSet,
  kIndexSegment,
  kRandomIndexPack,
  kEssenceElement,  // a generic container picture, sound or data element
  kSystemItem,      // a generic container system item
  kFill,
  kOther,
};
KeyKind classify_key(const UL &key);

// The track number an essence element's key carries (its last four bytes).
inline guint32 essence_track_number(const UL &key) {
  return static_cast<guint32>(key[12]) << 24 | static_cast<guint32>(key[13]) << 16 |
         static_cast<guint32>(key[14]) << 8 | key[15];
}

struct Rational {
  gint32 num = 0;
  gint32 den = 0;
};

enum class PartitionKind { kHeader, kBody, kFooter };

struct PartitionPack {
  PartitionKind kind = PartitionKind::kHeader;
  bool closed = false;
  bool complete = false;
  guint16 major_version = 0;
  guint16 minor_version = 0;
  guint32 kag_size = 0;
  guint64 this_partition = 0;
  guint64 previous_partition = 0;
  guint64 footer_partition = 0;
  guint64 header_byte_count = 0;
  guint64 index_byte_count = 0;
  guint32 index_sid = 0;
  guint64 body_offset = 0;
  guint32 body_sid = 0;
  UL operational_pattern{};
  std::vector<UL> essence_containers;
};
bool parse_partition_pack(const UL &key, std::span<const guint8> value, PartitionPack *out);

// The primer pack: local tags to the labels of the items they stand for.
using Primer = std::map<guint16, UL>;
bool parse_primer_pack(std::span<const guint8> value, Primer *out);

// One item of a local set: its local tag, the label the primer gives it (zero when none) and
// its bytes.
struct MetadataItem {
  guint16 tag = 0;
  UL ul{};
  std::vector<guint8> value;
};

// A header metadata set: its type (bytes 13 and 14 of its key), its instance UID and items.
struct MetadataSet {
  guint16 type = 0;
  UL key{};
  UL instance_uid{};
  bool has_instance_uid = false;
  std::vector<MetadataItem> items;

  const MetadataItem *find(guint16 tag) const;
};
bool parse_metadata_set(const UL &key, std::span<const guint8> value, const Primer &primer,
                        MetadataSet *out);

struct IndexEntry {
  gint8 temporal_offset = 0;
  gint8 key_frame_offset = 0;
  guint8 flags = 0;
  guint64 stream_offset = 0;
};

struct IndexSegment {
  Rational edit_rate;
  gint64 start_position = 0;
  gint64 duration = 0;
  guint32 edit_unit_byte_count = 0;  // constant-size edit units when not 0
  guint32 index_sid = 0;
  guint32 body_sid = 0;
  std::vector<IndexEntry> entries;
};
bool parse_index_segment(std::span<const guint8> value, IndexSegment *out);

// The random index pack: where each partition starts, with its body stream.
struct RipEntry {
  guint32 body_sid = 0;
  guint64 offset = 0;
};
bool parse_random_index_pack(std::span<const guint8> value, std::vector<RipEntry> *out);

// Reading values of metadata items (big-endian, as stored).
std::string utf16be_to_utf8(std::span<const guint8> bytes);
// A batch or array: a 32-bit count, a 32-bit item size, the items; empty on a mismatch.
std::vector<std::span<const guint8>> read_batch(std::span<const guint8> bytes);

}  // namespace pmf::mxf
