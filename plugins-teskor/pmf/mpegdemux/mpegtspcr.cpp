// Finding programme clock references and packet time stamps in transport-stream bytes.

#include "plugins-teskor/pmf/mpegdemux/mpegtspcr.h"

#include <pmf/mpegdemux/mpegdemux-pesfilter.h>

#include "plugins-teskor/pmf/mpegdemux/mpegstreamend.h"

namespace pmf::mpegdemux {
namespace {

constexpr std::uint8_t kSync = 0x47;
// Sync bytes a packet boundary is confirmed by: its own and the next two packets'.
constexpr std::size_t kConfirm = 3;

// Whether packets of |size| bytes start at |at| (sync bytes where they must be, as far as
// |data| reaches, at least the packet itself whole).
bool aligned(std::span<const std::uint8_t> data, std::size_t at, std::size_t size) {
  if (data.size() - at < 188)
    return false;
  for (std::size_t k = 0; k < kConfirm && at + k * size < data.size(); ++k) {
    if (data[at + k * size] != kSync)
      return false;
  }
  return true;
}

// The PCR of the packet at |p| (at least 12 bytes), or nothing.
std::optional<PcrAt> pcr_of(const std::uint8_t *p) {
  const bool adaptation = (p[3] & 0x20) != 0;
  if (!adaptation || p[4] < 7 || !(p[5] & 0x10))
    return std::nullopt;
  PcrAt at;
  at.pid = static_cast<guint16>(((p[1] & 0x1F) << 8) | p[2]);
  at.pcr = (guint64(p[6]) << 25) | (guint64(p[7]) << 17) | (guint64(p[8]) << 9) |
           (guint64(p[9]) << 1) | (p[10] >> 7);
  return at;
}

// A 33-bit time stamp in the five bytes at |p|, or nothing when its marker bits are wrong.
std::optional<guint64> timestamp_at(const std::uint8_t *p) {
  gint64 time = 0;
  if (!read_pes_timestamp(p, &time))
    return std::nullopt;
  return static_cast<guint64>(time);
}

// The time stamp of the PES header that starts the payload of the packet at |p| (188 bytes).
std::optional<guint64> pes_time_of(const std::uint8_t *p, bool decoding) {
  if (!(p[1] & 0x40) || !(p[3] & 0x10))
    return std::nullopt;
  std::size_t at = 4;
  if (p[3] & 0x20)
    at += 1 + std::size_t(p[4]);
  // The PES header with its optional part up to both time stamps.
  if (at + 19 > 188)
    return std::nullopt;
  const std::uint8_t *pes = p + at;
  if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[6] & 0xC0) != 0x80)
    return std::nullopt;
  const std::uint8_t flags = pes[7] >> 6;
  if (flags == 3 && decoding)
    return timestamp_at(pes + 14);
  if (flags >= 2)
    return timestamp_at(pes + 9);
  return std::nullopt;
}

// Calls |fn|(packet start) for each packet of |data| in sync; stops when it returns true.
template <typename Fn>
void for_each_packet(std::span<const std::uint8_t> data, Fn &&fn) {
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t size = 0;
    for (std::size_t candidate : {std::size_t(188), std::size_t(192)}) {
      if (aligned(data, at, candidate)) {
        size = candidate;
        break;
      }
    }
    if (size == 0) {
      ++at;
      continue;
    }
    for (; at + 188 <= data.size() && data[at] == kSync; at += size) {
      if (fn(at))
        return;
    }
  }
}

}  // namespace

std::optional<guint64> find_first_pes_time(std::span<const std::uint8_t> data) {
  std::optional<guint64> found;
  for_each_packet(data, [&](std::size_t at) {
    found = pes_time_of(&data[at], true);
    return found.has_value();
  });
  return found;
}

std::optional<guint64> find_pes_end(std::span<const std::uint8_t> data) {
  StreamEnd end;
  for_each_packet(data, [&](std::size_t at) {
    if (const std::optional<guint64> time = pes_time_of(&data[at], false))
      end.add(((data[at + 1] & 0x1Fu) << 8) | data[at + 2], *time);
    return false;
  });
  return end.estimate();
}

std::optional<PcrAt> find_pcr(std::span<const std::uint8_t> data, bool last, int pid) {
  std::optional<PcrAt> found;
  for_each_packet(data, [&](std::size_t at) {
    std::optional<PcrAt> pcr = pcr_of(&data[at]);
    if (!pcr || (pid >= 0 && pcr->pid != pid))
      return false;
    pcr->offset = at;
    found = pcr;
    return !last;
  });
  return found;
}

}  // namespace pmf::mpegdemux
