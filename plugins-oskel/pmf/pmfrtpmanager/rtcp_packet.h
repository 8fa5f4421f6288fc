// RTCP compound packets: reading the sender and receiver reports, source descriptions and
// goodbyes of a received compound, and writing the compounds a session sends (RFC 3550,
// section 6).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pmf::pmfrtpmanager {

// What a receiver says about one source it hears (RFC 3550, 6.4.1).
struct ReportBlock {
  std::uint32_t ssrc = 0;
  std::uint8_t fraction_lost = 0;
  std::int32_t packets_lost = 0;  // cumulative, 24 bits signed on the wire
  std::uint32_t ext_highest_seq = 0;
  std::uint32_t jitter = 0;
  std::uint32_t lsr = 0;   // middle 32 bits of the last SR's NTP time
  std::uint32_t dlsr = 0;  // delay since that SR, in 1/65536 s
};

// The sender information of an SR.
struct SenderInfo {
  std::uint64_t ntp_time = 0;
  std::uint32_t rtp_time = 0;
  std::uint32_t packet_count = 0;
  std::uint32_t octet_count = 0;
};

// An SR (with |sender|) or an RR (without).
struct RtcpReport {
  std::uint32_t ssrc = 0;
  std::optional<SenderInfo> sender;
  std::vector<ReportBlock> blocks;
};

struct RtcpSdes {
  std::uint32_t ssrc = 0;
  std::string cname;
};

struct RtcpCompound {
  std::vector<RtcpReport> reports;
  std::vector<RtcpSdes> sdes;
  std::vector<std::uint32_t> bye;
};

inline constexpr std::uint8_t kRtcpSr = 200;
inline constexpr std::uint8_t kRtcpRr = 201;
inline constexpr std::uint8_t kRtcpSdes = 202;
inline constexpr std::uint8_t kRtcpBye = 203;

// The compound in |size| bytes at |data|, or nothing when it is not a valid one: every packet
// version 2 and inside the compound, padding on the last one only, an SR or RR first. Packet
// types this reader does not know are skipped.
std::optional<RtcpCompound> parse_rtcp_compound(const std::uint8_t *data, std::size_t size);

// Whether the packet of |size| bytes at |data| looks like RTCP rather than RTP (the second
// byte an RTCP packet type), for one port carrying both.
bool looks_like_rtcp(const std::uint8_t *data, std::size_t size);

// |report| (SR or RR, at most 31 blocks written), an SDES with |cname| for its SSRC, and a
// BYE for it when |bye|.
std::vector<std::uint8_t> write_rtcp_compound(const RtcpReport &report, const std::string &cname,
                                              bool bye);

}  // namespace pmf::pmfrtpmanager
