// EBML, the binary layout of Matroska and WebM: elements of a variable-length ID and a
// variable-length size, as the parser needs them to find a file's top-level elements and read
// the few values it uses (the document type, the time scale, the duration, a cluster's time).
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pmf::matroska {

inline constexpr guint32 kEbmlHeaderId = 0x1A45DFA3;
inline constexpr guint32 kDocTypeId = 0x4282;
inline constexpr guint32 kSegmentId = 0x18538067;
inline constexpr guint32 kClusterId = 0x1F43B675;
inline constexpr guint32 kInfoId = 0x1549A966;
inline constexpr guint32 kTimecodeScaleId = 0x2AD7B1;
inline constexpr guint32 kDurationId = 0x4489;
inline constexpr guint32 kClusterTimecodeId = 0xE7;

// The longest element header: a 4-byte ID and an 8-byte size.
inline constexpr guint kMaxHeaderSize = 12;

struct ElementHeader {
  guint32 id = 0;
  guint64 size = 0;  // of the body
  bool unknown_size = false;
  guint header_size = 0;
};

// The header at the start of |bytes|; nullopt when |bytes| end inside it or it is malformed.
std::optional<ElementHeader> read_element_header(std::span<const std::uint8_t> bytes);

// Whether |id| is a top-level element of a segment (or starts a new file in a chain), which
// ends a cluster of unknown size.
bool is_top_level_id(guint32 id);

// The values of the EBML header and of the segment information that the parser uses.
std::string read_doc_type(std::span<const std::uint8_t> ebml_body);
struct SegmentInfo {
  guint64 timecode_scale = 1000000;  // nanoseconds per timecode
  double duration = -1;              // in timecodes; -1 when absent
};
SegmentInfo read_segment_info(std::span<const std::uint8_t> info_body);

// A cluster's timecode from the start of its body; nullopt when it is not among the children
// there.
std::optional<guint64> read_cluster_timecode(std::span<const std::uint8_t> cluster_body);

}  // namespace pmf::matroska
