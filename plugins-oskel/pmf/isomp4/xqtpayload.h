// The QuickTime generic RTP payload format (encoding names "X-QT" and "X-QUICKTIME", as Apple's
// public description gives it): a 4-byte header (version, packing scheme, sync sample, whether
// a payload description and packet-specific information follow), an optional payload
// description (media type, time scale and tagged entries, among them the sample description
// "sd" of the QuickTime file format), then media data.
#pragma once

#include <pmf/pmf.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pmf::isomp4 {

struct XqtPayload {
  guint packing = 0;  // 1: whole samples of a constant size; 3: one sample over packets
  bool sync = false;  // the data starts a sync sample
  bool has_description = false;
  guint32 media = 0;                             // "vide" or "soun" as a big-endian FourCC
  guint32 timescale = 0;                         // of the description
  std::vector<std::uint8_t> sample_description;  // the "sd" entry, empty when none
  std::size_t data_offset = 0;                   // where the media data starts
};

// Reads the payload of one packet; nullopt when it is damaged, split its description over
// packets or carries packet-specific information (neither is supported).
std::optional<XqtPayload> parse_xqt_payload(std::span<const std::uint8_t> payload);

// The caps of a sample description (transfer full): H.264 ("avc1" with its avcC), AAC ("mp4a"
// with its decoder configuration), JPEG ("jpeg"); NULL for another format.
PmfCaps *xqt_description_caps(std::span<const std::uint8_t> entry);

}  // namespace pmf::isomp4
