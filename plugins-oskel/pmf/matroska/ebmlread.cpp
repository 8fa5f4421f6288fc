// EBML element headers and the few values the parser reads.
#include "plugins-oskel/pmf/matroska/ebmlread.h"

#include <cstring>

namespace pmf::matroska {

namespace {

// A variable-length number: the count of leading zero bits of its first byte gives its length.
bool read_vint(std::span<const std::uint8_t> bytes, guint max_length, bool keep_marker,
               guint64 *value, guint *length, bool *all_ones) {
  // A zero first byte has no marker bit, so it is refused here; past this test the loop below
  // stops at 8 at the latest.
  if (bytes.empty() || bytes[0] == 0)
    return false;
  guint n = 1;
  while (n <= 8 && !(bytes[0] & (0x80 >> (n - 1))))
    n++;
  if (n > max_length || n > bytes.size())
    return false;
  // IDs keep the marker bit and sizes drop it: the bytes 42 82 have length 2 and read as 0x4282
  // with the marker, as the ID constants are written, but as 0x0282 (642) without it.
  guint64 v = keep_marker ? bytes[0] : bytes[0] & (0xFF >> n);
  // EBML reserves a size with all value bits set for "unknown": the single byte FF, or 01 followed
  // by seven bytes FF.
  bool ones = (bytes[0] & (0xFF >> n)) == (0xFF >> n);
  for (guint i = 1; i < n; i++) {
    v = (v << 8) | bytes[i];
    ones = ones && bytes[i] == 0xFF;
  }
  *value = v;
  *length = n;
  if (all_ones)
    *all_ones = ones;
  return true;
}

// Big-endian; an empty body gives 0, and bytes after the eighth are ignored, so callers check the
// length themselves.
guint64 read_uint(std::span<const std::uint8_t> body) {
  guint64 v = 0;
  for (std::size_t i = 0; i < body.size() && i < 8; i++)
    v = (v << 8) | body[i];
  return v;
}

// Calls |fn| (id, body) for each child in |body| until one does not fit or |fn| says stop.
template <typename Fn>
void each_child(std::span<const std::uint8_t> body, Fn fn) {
  std::size_t at = 0;
  while (at < body.size()) {
    const auto header = read_element_header(body.subspan(at));
    // The size is compared with what is left rather than added to |at|, so a huge claimed size
    // cannot wrap around. The subtraction cannot go below zero, since the header was read from
    // within those bytes.
    if (!header || header->unknown_size || header->size > body.size() - at - header->header_size)
      return;
    if (!fn(header->id, body.subspan(at + header->header_size, std::size_t(header->size))))
      return;
    // A header takes at least two bytes, so the loop advances even over empty children.
    at += header->header_size + std::size_t(header->size);
  }
}

}  // namespace

std::optional<ElementHeader> read_element_header(std::span<const std::uint8_t> bytes) {
  guint64 id = 0, size = 0;
  guint id_length = 0, size_length = 0;
  bool unknown = false;
  if (!read_vint(bytes, 4, true, &id, &id_length, nullptr) ||
      !read_vint(bytes.subspan(id_length), 8, false, &size, &size_length, &unknown))
    return std::nullopt;
  ElementHeader header;
  header.id = guint32(id);
  // An unknown size is reported as 0, so callers have to test |unknown_size| before they use
  // |size| to skip the body.
  header.size = unknown ? 0 : size;
  header.unknown_size = unknown;
  header.header_size = id_length + size_length;
  return header;
}

bool is_top_level_id(guint32 id) {
  switch (id) {
    case kClusterId:
    case kInfoId:
    case kEbmlHeaderId:
    case kSegmentId:
    case 0x114D9B74:  // SeekHead
    case 0x1654AE6B:  // Tracks
    case 0x1C53BB6B:  // Cues
    case 0x1941A469:  // Attachments
    case 0x1043A770:  // Chapters
    case 0x1254C367:  // Tags
      return true;
    default:
      return false;
  }
}

std::string read_doc_type(std::span<const std::uint8_t> ebml_body) {
  std::string doc_type;
  each_child(ebml_body, [&](guint32 id, std::span<const std::uint8_t> body) {
    if (id != kDocTypeId)
      return true;
    // The string may be padded with zero bytes or fill the body with no terminator; strnlen
    // handles both.
    doc_type.assign(reinterpret_cast<const char *>(body.data()),
                    strnlen(reinterpret_cast<const char *>(body.data()), body.size()));
    return false;
  });
  return doc_type;
}

SegmentInfo read_segment_info(std::span<const std::uint8_t> info_body) {
  SegmentInfo info;
  each_child(info_body, [&](guint32 id, std::span<const std::uint8_t> body) {
    if (id == kTimecodeScaleId && !body.empty() && body.size() <= 8) {
      const guint64 scale = read_uint(body);
      // A scale of 0 keeps the default, which matters because the parser divides by the scale.
      if (scale > 0)
        info.timecode_scale = scale;
    } else if (id == kDurationId && (body.size() == 4 || body.size() == 8)) {
      // The float's bytes are gathered as an integer first, so the copies below work whatever the
      // host's byte order.
      const guint64 bits = read_uint(body);
      double value;
      if (body.size() == 4) {
        guint32 b32 = guint32(bits);
        float f;
        memcpy(&f, &b32, 4);
        value = f;
      } else {
        memcpy(&value, &bits, 8);
      }
      // NaN fails both comparisons, so like a negative or huge value it leaves the duration as it
      // was.
      if (value >= 0 && value < 1e18)
        info.duration = value;
    }
    return true;
  });
  return info;
}

std::optional<guint64> read_cluster_timecode(std::span<const std::uint8_t> cluster_body) {
  std::optional<guint64> timecode;
  each_child(cluster_body, [&](guint32 id, std::span<const std::uint8_t> body) {
    if (id != kClusterTimecodeId)
      return true;
    // A timecode longer than 8 bytes gives nullopt, and the search ends there all the same.
    if (body.size() <= 8)
      timecode = read_uint(body);
    return false;
  });
  return timecode;
}

}  // namespace pmf::matroska
