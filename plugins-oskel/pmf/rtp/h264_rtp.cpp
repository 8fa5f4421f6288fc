// H.264 in RTP: NAL units, packets and access units.
#include "plugins-oskel/pmf/rtp/h264_rtp.h"

#include <glib.h>
#include <pmf/cxx/bytecursor.h>

#include <cstdio>

namespace pmf::rtp {

namespace {

// Cuts H.264 buffers into NAL units, packs the units into RTP payloads and gathers payloads back
// into byte-stream access units. The split functions return views into the caller's data, which
// must outlive them until packetize_h264 has copied the bytes. On the receiving side payloads are
// pushed in order, and the caller decides when an access unit is complete and takes it; finished
// units and a fragmented one in progress are kept apart between calls.
constexpr std::uint8_t kStapA = 24;
constexpr std::uint8_t kFuA = 28;
constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

}  // namespace

std::vector<NalUnit> split_annexb(std::span<const std::uint8_t> data) {
  std::vector<NalUnit> units;
  const std::size_t n = data.size();
  // SIZE_MAX marks that no start code has been seen yet, so leading bytes are not taken for a
  // unit.
  std::size_t start = SIZE_MAX;
  std::size_t i = 0;
  while (i + 3 <= n) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != SIZE_MAX) {
        // In 00 00 00 01 67 42 00 00 00 01 68 the second start code matches at index 7; stepping
        // back over the zero at 6 leaves 67 42 as the unit.
        std::size_t end = i;
        // Zero bytes before a start code (a four-byte start code, trailing zeros) are not the
        // unit's.
        while (end > start && data[end - 1] == 0)
          --end;
        if (end > start)
          units.push_back(data.subspan(start, end - start));
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  // The last unit has no start code after it and runs to the end; a start code that ends the data
  // adds no unit.
  if (start != SIZE_MAX && start < n)
    units.push_back(data.subspan(start));
  return units;
}

std::vector<NalUnit> split_avc(std::span<const std::uint8_t> data, unsigned length_size) {
  std::vector<NalUnit> units;
  if (length_size < 1 || length_size > 4)
    return units;
  pmf::ByteCursor c(data.data(), data.size());
  while (c.remaining() > 0) {
    const std::size_t len = std::size_t(c.uint_be(length_size));
    // A cut-off length or unit ends the walk, but the units before it are kept.
    if (!c.ok() || !c.has(len))
      break;
    // Empty units are dropped here, as in split_annexb, because packetize_h264 reads the first
    // byte of each unit.
    if (len > 0)
      units.push_back(c.rest().first(len));
    c.skip(len);
  }
  return units;
}

std::optional<AvcConfig> parse_avcc(std::span<const std::uint8_t> data) {
  pmf::ByteCursor c(data.data(), data.size());
  AvcConfig config;
  if (c.u8() != 1)
    return std::nullopt;
  c.skip(3);  // profile, compatibility, level
  // The low two bits hold the length size less one: 0xFF gives 4.
  config.length_size = (c.u8() & 3) + 1;
  const unsigned sps_count = c.u8() & 0x1F;
  for (unsigned i = 0; i < sps_count && c.ok(); ++i) {
    const std::size_t len = c.u16_be();
    if (!c.has(len))
      return std::nullopt;
    // Copied, since the config may outlive the record it is read from.
    const auto set = c.rest().first(len);
    config.sps.emplace_back(set.begin(), set.end());
    c.skip(len);
  }
  const unsigned pps_count = c.u8();
  for (unsigned i = 0; i < pps_count && c.ok(); ++i) {
    const std::size_t len = c.u16_be();
    if (!c.has(len))
      return std::nullopt;
    const auto set = c.rest().first(len);
    config.pps.emplace_back(set.begin(), set.end());
    c.skip(len);
  }
  // Catches a record that ended early in a count or length, which the loops only stop at.
  if (!c.ok())
    return std::nullopt;
  return config;
}

std::vector<Bytes> packetize_h264(const std::vector<NalUnit> &units, std::size_t max_payload) {
  std::vector<Bytes> packets;
  // An FU-A fragment has two header bytes, so 3 is the least that still moves the body forward;
  // with 2 the loop below would never end.
  if (max_payload < 3)
    return packets;
  std::size_t i = 0;
  while (i < units.size()) {
    const NalUnit unit = units[i];
    // As many following units as fit in one STAP-A with this one (two at least).
    std::size_t stap_size = 1 + 2 + unit.size();
    std::size_t j = i + 1;
    // Each unit costs two length bytes on top of the one STAP-A header. With units of 10, 20 and
    // 1400 bytes and a limit of 1000 the size goes 13, 35, then 1437: the first two share a packet
    // and the third is fragmented.
    while (j < units.size() && stap_size + 2 + units[j].size() <= max_payload) {
      stap_size += 2 + units[j].size();
      ++j;
    }
    if (j > i + 1) {
      Bytes stap;
      // The aggregate's header takes the highest importance among its units, and the forbidden bit
      // if one of them has it.
      std::uint8_t nri = 0;
      std::uint8_t forbidden = 0;
      for (std::size_t k = i; k < j; ++k) {
        nri = std::max<std::uint8_t>(nri, units[k][0] & 0x60);
        forbidden |= units[k][0] & 0x80;
      }
      stap.push_back(std::uint8_t(forbidden | nri | kStapA));
      for (std::size_t k = i; k < j; ++k) {
        stap.push_back(std::uint8_t(units[k].size() >> 8));
        stap.push_back(std::uint8_t(units[k].size()));
        stap.insert(stap.end(), units[k].begin(), units[k].end());
      }
      packets.push_back(std::move(stap));
      i = j;
      continue;
    }
    if (unit.size() <= max_payload) {
      packets.emplace_back(unit.begin(), unit.end());
    } else {
      // FU-A: the unit's header becomes the FU indicator and header; its body is cut.
      const std::uint8_t indicator = std::uint8_t((unit[0] & 0xE0) | kFuA);
      const std::uint8_t type = unit[0] & 0x1F;
      // The header byte is not sent as body; its parts travel in the two FU bytes. The 1399 body
      // bytes of a 1400-byte unit go out as 998 and 401 when the limit is 1000.
      std::size_t pos = 1;
      const std::size_t room = max_payload - 2;
      while (pos < unit.size()) {
        const std::size_t len = std::min(room, unit.size() - pos);
        Bytes fu = {indicator, type};
        // 0x80 marks the first fragment and 0x40 the last. They never meet in one, because a unit
        // over max_payload has a body larger than room.
        if (pos == 1)
          fu[1] |= 0x80;
        if (pos + len == unit.size())
          fu[1] |= 0x40;
        fu.insert(fu.end(), unit.begin() + std::ptrdiff_t(pos),
                  unit.begin() + std::ptrdiff_t(pos + len));
        packets.push_back(std::move(fu));
        pos += len;
      }
    }
    ++i;
  }
  return packets;
}

void H264Depacketizer::add_unit(std::span<const std::uint8_t> unit) {
  au_.insert(au_.end(), std::begin(kStartCode), std::end(kStartCode));
  au_.insert(au_.end(), unit.begin(), unit.end());
}

bool H264Depacketizer::push(std::span<const std::uint8_t> payload, bool discont) {
  // Only the partial unit goes; whole units already in au_ stay.
  if (discont) {
    in_fu_ = false;
    fu_.clear();
  }
  if (payload.empty())
    return false;
  const unsigned type = payload[0] & 0x1F;
  if (type >= 1 && type <= 23) {
    add_unit(payload);
    return true;
  }
  if (type == kStapA) {
    pmf::ByteCursor c(payload.data() + 1, payload.size() - 1);
    // Units are collected first and added after the whole payload has parsed, so a malformed
    // aggregate leaves au_ untouched.
    std::vector<NalUnit> units;
    while (c.remaining() > 0) {
      const std::size_t len = c.u16_be();
      if (!c.ok() || len == 0 || !c.has(len))
        return false;
      units.push_back(c.rest().first(len));
      c.skip(len);
    }
    for (NalUnit u : units)
      add_unit(u);
    return !units.empty();
  }
  if (type == kFuA) {
    if (payload.size() < 2)
      return false;
    const bool start = payload[1] & 0x80;
    const bool end = payload[1] & 0x40;
    if (start) {
      // Rebuilds the original header: indicator 0x7C and FU header 0x85 give 0x60 | 0x05 = 0x65. A
      // new start also replaces a unit whose end never came.
      fu_.assign(1, std::uint8_t((payload[0] & 0xE0) | (payload[1] & 0x1F)));
      in_fu_ = true;
    } else if (!in_fu_) {
      return false;  // its start was lost
    }
    fu_.insert(fu_.end(), payload.begin() + 2, payload.end());
    // Only here does a fragmented unit reach au_, so an unfinished one is never put out.
    if (end) {
      add_unit(fu_);
      fu_.clear();
      in_fu_ = false;
    }
    return true;
  }
  return false;
}

Bytes H264Depacketizer::take_access_unit() {
  Bytes out;
  // The swap leaves au_ empty for the next unit. A fragmented unit in progress is kept and will
  // land in the access unit taken after its end arrives.
  out.swap(au_);
  return out;
}

void H264Depacketizer::reset() {
  au_.clear();
  fu_.clear();
  in_fu_ = false;
}

std::string sprop_parameter_sets(const std::vector<Bytes> &sets) {
  std::string out;
  for (const Bytes &set : sets) {
    if (!out.empty())
      out += ',';
    gchar *b64 = g_base64_encode(set.data(), set.size());
    out += b64;
    g_free(b64);
  }
  return out;
}

std::vector<Bytes> parse_sprop_parameter_sets(const std::string &text) {
  std::vector<Bytes> sets;
  gchar **parts = g_strsplit(text.c_str(), ",", -1);
  for (gchar **p = parts; *p; ++p) {
    gsize len = 0;
    guchar *data = g_base64_decode(*p, &len);
    // Empty parts, as from a doubled comma, decode to nothing and are skipped.
    if (len > 0)
      sets.emplace_back(data, data + len);
    g_free(data);
  }
  g_strfreev(parts);
  return sets;
}

std::string profile_level_id(std::span<const std::uint8_t> sps) {
  if (sps.size() < 4)
    return {};
  // Six digits and the terminator: a set starting 67 42 c0 1e gives 42c01e.
  char hex[7];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x", sps[1], sps[2], sps[3]);
  return hex;
}

}  // namespace pmf::rtp
