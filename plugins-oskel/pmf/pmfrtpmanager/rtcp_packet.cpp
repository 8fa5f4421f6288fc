// RTCP compound packets: reading and writing.
#include "plugins-oskel/pmf/pmfrtpmanager/rtcp_packet.h"

#include <pmf/cxx/bytecursor.h>

#include <algorithm>

namespace pmf::pmfrtpmanager {
namespace {

// Converts between RTCP compound packets in network byte order and the structures used by the rest
// of the program. parse_rtcp_compound walks the packets by their length fields and gives each body
// its own bounded cursor, so a bad body cannot read into the next packet. A malformed report, BYE
// or header rejects the whole compound, while a broken SDES chunk loses only itself and those
// after it. write_rtcp_compound does the reverse, always with a report first and a CNAME second,
// and a BYE last if asked.
ReportBlock read_block(ByteCursor &c) {
  ReportBlock b;
  b.ssrc = c.u32_be();
  b.fraction_lost = c.u8();
  // The count is signed, as duplicates can push it below zero: 0xFFFFFE on the wire becomes -2.
  const std::uint32_t lost = c.u24_be();
  // Sign-extend the 24-bit count.
  b.packets_lost = (lost & 0x800000u) ? std::int32_t(lost | 0xFF000000u) : std::int32_t(lost);
  b.ext_highest_seq = c.u32_be();
  b.jitter = c.u32_be();
  b.lsr = c.u32_be();
  b.dlsr = c.u32_be();
  return b;
}

void read_sdes(ByteCursor body, unsigned chunks, RtcpCompound *out) {
  for (unsigned i = 0; i < chunks && body.ok() && body.remaining() >= 4; ++i) {
    RtcpSdes sdes;
    sdes.ssrc = body.u32_be();
    // Four bytes back, because the SSRC already read belongs to the chunk and counts toward its
    // alignment.
    const std::size_t chunk_start = body.position() - 4;
    while (body.ok() && body.remaining() > 0) {
      const std::uint8_t type = body.u8();
      // The end item is a single zero byte with no length after it, so it is tested before a
      // length is read.
      if (type == 0)
        break;
      const std::uint8_t len = body.u8();
      if (!body.has(len)) {
        // Skipping past the end makes the cursor fail, so the ok() check below drops this chunk
        // and the loop ends.
        body.skip(len);
        break;
      }
      const auto text = body.rest().first(len);
      if (type == 1)
        sdes.cname.assign(text.begin(), text.end());
      body.skip(len);
    }
    // Chunks end on a 32-bit boundary.
    const std::size_t used = body.position() - chunk_start;
    // A chunk with CNAME "abc" uses 4 + 2 + 3 + 1 = 10 bytes, so 2 are skipped. The outer
    // remainder turns a skip of 4 into 0 when the chunk is already aligned.
    body.skip((4 - used % 4) % 4);
    if (body.ok())
      out->sdes.push_back(std::move(sdes));
  }
}

}  // namespace

std::optional<RtcpCompound> parse_rtcp_compound(const std::uint8_t *data, std::size_t size) {
  ByteCursor c(data, size);
  RtcpCompound out;
  bool first = true;
  while (c.remaining() > 0) {
    if (c.remaining() < 4)
      return std::nullopt;
    const std::uint8_t b0 = c.u8();
    const std::uint8_t type = c.u8();
    // The field counts 32-bit words after the 4-byte header, so 6 means a body of 24 bytes.
    const std::size_t len = std::size_t(c.u16_be()) * 4;
    if ((b0 >> 6) != 2 || !c.has(len))
      return std::nullopt;
    const bool padding = (b0 & 0x20) != 0;
    const unsigned count = b0 & 0x1F;
    if (first && type != kRtcpSr && type != kRtcpRr)
      return std::nullopt;
    first = false;
    std::size_t body_len = len;
    if (padding) {
      // Padding only on the last packet; its last byte counts it.
      if (c.remaining() != len || len == 0)
        return std::nullopt;
      // With a length of 28 and a last byte of 4, the body is 24 bytes. A count of 0 or one larger
      // than the packet is rejected, which keeps the subtraction from wrapping.
      const std::size_t pad = c.rest()[len - 1];
      if (pad == 0 || pad > len)
        return std::nullopt;
      body_len = len - pad;
    }
    ByteCursor body = c.sub(body_len);
    c.skip(len - body_len);
    switch (type) {
      case kRtcpSr:
      case kRtcpRr: {
        RtcpReport report;
        report.ssrc = body.u32_be();
        if (type == kRtcpSr) {
          SenderInfo info;
          info.ntp_time = body.u64_be();
          info.rtp_time = body.u32_be();
          info.packet_count = body.u32_be();
          info.octet_count = body.u32_be();
          report.sender = info;
        }
        // Each block takes 24 bytes, so the count is checked against the body before any is read.
        // Bytes after the last block are ignored.
        if (!body.has(std::size_t(count) * 24))
          return std::nullopt;
        for (unsigned i = 0; i < count; ++i)
          report.blocks.push_back(read_block(body));
        // Catches a body too short for its SSRC or sender information, which the block check
        // misses when the count is 0.
        if (!body.ok())
          return std::nullopt;
        out.reports.push_back(std::move(report));
        break;
      }
      case kRtcpSdes:
        read_sdes(body, count, &out);
        break;
      case kRtcpBye:
        if (!body.has(std::size_t(count) * 4))
          return std::nullopt;
        for (unsigned i = 0; i < count; ++i)
          out.bye.push_back(body.u32_be());
        break;
      // Other packet types are passed over; their length has already moved the cursor on.
      default:
        break;
    }
    if (!c.ok())
      return std::nullopt;
  }
  // Still set only if no packet was read, so empty input is rejected too.
  if (first)
    return std::nullopt;
  return out;
}

// Looks only at the first header, so a match does not mean that the compound will parse. In RTP
// the same byte holds the marker bit and payload type: payload type 96 with the marker set gives
// 224, just outside the range.
bool looks_like_rtcp(const std::uint8_t *data, std::size_t size) {
  return size >= 8 && (data[0] >> 6) == 2 && data[1] >= 192 && data[1] <= 223;
}

namespace {

void put32(std::vector<std::uint8_t> *out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(std::uint8_t(v >> shift));
}

// Writes the common header of a packet whose body has |words| 32-bit words.
void put_header(std::vector<std::uint8_t> *out, unsigned count, std::uint8_t type,
                std::size_t words) {
  // 0x80 is version 2 without padding. The count has five bits; above 31 it would spill into the
  // padding bit.
  out->push_back(std::uint8_t(0x80 | count));
  out->push_back(type);
  out->push_back(std::uint8_t(words >> 8));
  out->push_back(std::uint8_t(words));
}

}  // namespace

std::vector<std::uint8_t> write_rtcp_compound(const RtcpReport &report, const std::string &cname,
                                              bool bye) {
  std::vector<std::uint8_t> out;
  // Blocks beyond 31 are left out, as the header cannot count them.
  const std::size_t blocks = std::min<std::size_t>(report.blocks.size(), 31);
  const bool sr = report.sender.has_value();
  // An SR body starts with 6 words (SSRC, two of NTP time, RTP time, two counts) and an RR with 1;
  // an SR with 2 blocks has 6 + 12 = 18.
  put_header(&out, unsigned(blocks), sr ? kRtcpSr : kRtcpRr, (sr ? 6 : 1) + blocks * 6);
  put32(&out, report.ssrc);
  if (sr) {
    put32(&out, std::uint32_t(report.sender->ntp_time >> 32));
    put32(&out, std::uint32_t(report.sender->ntp_time));
    put32(&out, report.sender->rtp_time);
    put32(&out, report.sender->packet_count);
    put32(&out, report.sender->octet_count);
  }
  for (std::size_t i = 0; i < blocks; ++i) {
    const ReportBlock &b = report.blocks[i];
    put32(&out, b.ssrc);
    // Clamped to the signed 24-bit range first, so that the mask only strips copies of the sign
    // bit; -2 goes out as 0xFFFFFE.
    const std::int32_t lost = std::clamp<std::int32_t>(b.packets_lost, -0x800000, 0x7FFFFF);
    put32(&out, (std::uint32_t(b.fraction_lost) << 24) | (std::uint32_t(lost) & 0xFFFFFFu));
    put32(&out, b.ext_highest_seq);
    put32(&out, b.jitter);
    put32(&out, b.lsr);
    put32(&out, b.dlsr);
  }
  // SDES: one chunk, the CNAME item, the end item, padding to 32 bits.
  const std::size_t name_len = std::min<std::size_t>(cname.size(), 255);
  const std::size_t chunk = 4 + 2 + name_len + 1;
  // Rounds up to whole words: "abc" makes a chunk of 10 bytes, padded to 12, or 3 words.
  const std::size_t padded = (chunk + 3) / 4 * 4;
  put_header(&out, 1, kRtcpSdes, padded / 4);
  put32(&out, report.ssrc);
  out.push_back(1);
  out.push_back(std::uint8_t(name_len));
  out.insert(out.end(), cname.begin(), cname.begin() + std::ptrdiff_t(name_len));
  // The extra 1 is the end item, already counted in the chunk size; for "abc" that makes 12 - 10 +
  // 1 = 3 zeros.
  out.insert(out.end(), padded - chunk + 1, 0);
  if (bye) {
    put_header(&out, 1, kRtcpBye, 1);
    put32(&out, report.ssrc);
  }
  return out;
}

}  // namespace pmf::pmfrtpmanager
