// ASF carried in RTP (Windows Media streaming, payload format "X-ASF-PF", as Microsoft's
// published RTSP extension describes it): each payload holds ASF data packets, each behind a
// header of a flags byte and 24 bits that are, with the L flag, the length of the whole (its
// header included) or, without it, the offset of a fragment in its data packet, whose last
// fragment carries the RTP marker; optional 32-bit fields (relative time, duration, location)
// follow the flags. The ASF header comes apart, base64-coded in the SDP's "config".
#pragma once

#include <glib.h>

#include <cstdint>
#include <span>
#include <vector>

namespace pmf::asf {

using Bytes = std::vector<std::uint8_t>;

// What the depayloader takes from the ASF header: the fixed size of the data packets.
struct HeaderInfo {
  guint32 packet_size = 0;
  bool has_data_object = false;  // the header object is followed by the data object's start
  std::size_t header_size = 0;   // of the header object
};

// Reads the header object at the start of |header|; false when it is none or names no fixed
// packet size.
bool read_asf_header(std::span<const std::uint8_t> header, HeaderInfo *info);

// The start of a data object (50 bytes) for a header that came without it.
Bytes data_object_start(std::span<const std::uint8_t> header, const HeaderInfo &info);

// Brings a data packet shorter than |packet_size| (the sender left its padding out) to that
// size: zeros appended, and its padding length (or packet length) field set to say so. False
// when it is longer, or too short to hold its parsing information.
bool pad_data_packet(Bytes *packet, guint32 packet_size);

// Joins the data packets of successive payloads.
class PacketAssembler {
 public:
  // Takes one payload; appends the data packets it completes to |out|. False when the payload
  // is damaged (what was gathered is dropped).
  bool take(std::span<const std::uint8_t> payload, bool marker, std::vector<Bytes> *out);
  // After a loss: a fragmented packet in progress is dropped.
  void reset() { pending_.clear(); }

 private:
  Bytes pending_;  // the fragments of one data packet so far
};

}  // namespace pmf::asf
