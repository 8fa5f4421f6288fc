// H.264 in RTP (RFC 6184, non-interleaved mode): NAL units of byte streams and of length-
// prefixed ("avc") buffers, the avcC configuration record, packets of an access unit (single
// NAL unit, STAP-A, FU-A), access units back out of packets, and "sprop-parameter-sets".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pmf::rtp {

using NalUnit = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

// The NAL units between the start codes (00 00 01, with or without a leading zero) of a
// byte stream; bytes before the first start code are skipped.
std::vector<NalUnit> split_annexb(std::span<const std::uint8_t> data);
// The NAL units of a buffer of units each after a big-endian length of |length_size| bytes
// (1 to 4); a unit that runs past the end ends the list.
std::vector<NalUnit> split_avc(std::span<const std::uint8_t> data, unsigned length_size);

// What an avcC record (the "codec_data" of "avc" caps) holds.
struct AvcConfig {
  unsigned length_size = 4;
  std::vector<Bytes> sps;
  std::vector<Bytes> pps;
};
std::optional<AvcConfig> parse_avcc(std::span<const std::uint8_t> data);

// The RTP payloads of one access unit, each at most |max_payload| bytes (at least 3):
// consecutive units that fit together go in one STAP-A, a unit that fits alone goes as it is,
// a larger one in FU-A fragments.
std::vector<Bytes> packetize_h264(const std::vector<NalUnit> &units, std::size_t max_payload);

// Gathers the NAL units of RTP payloads into an access unit in byte-stream form (each unit
// after 00 00 00 01).
class H264Depacketizer {
 public:
  // One payload; |discont| when packets were lost before it (a fragmented unit in progress
  // is dropped). False for a payload that cannot be read (it is dropped).
  bool push(std::span<const std::uint8_t> payload, bool discont);
  bool empty() const { return au_.empty(); }
  // The access unit gathered so far; starts the next one.
  Bytes take_access_unit();
  // Forgets everything (after a flush).
  void reset();

 private:
  void add_unit(std::span<const std::uint8_t> unit);

  Bytes au_;
  Bytes fu_;  // the fragmented unit being gathered
  bool in_fu_ = false;
};

// "sprop-parameter-sets": the parameter sets in base64, separated by commas.
std::string sprop_parameter_sets(const std::vector<Bytes> &sets);
std::vector<Bytes> parse_sprop_parameter_sets(const std::string &text);
// "profile-level-id": bytes 1 to 3 of a sequence parameter set in hexadecimal; empty when the
// set is shorter.
std::string profile_level_id(std::span<const std::uint8_t> sps);

// The NAL unit type (the low five bits of the first byte).
inline unsigned nal_type(std::span<const std::uint8_t> unit) {
  return unit.empty() ? 0 : unit[0] & 0x1F;
}

}  // namespace pmf::rtp
