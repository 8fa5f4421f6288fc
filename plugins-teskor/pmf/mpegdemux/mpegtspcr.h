// Programme clock references and packet time stamps found in a run of transport-stream bytes:
// what the transport stream demuxer reads its duration from (the first and the last time stamp
// of the file) and bisects the file on when it seeks (its PCRs).
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <span>

namespace pmf::mpegdemux {

struct PcrAt {
  guint64 pcr = 0;     // 90 kHz ticks (the 33-bit base; the 27 MHz extension left out)
  guint64 offset = 0;  // of the packet's sync byte in the bytes searched
  guint16 pid = 0;
};

// The first (|last|: the last) PCR in |data| carried on |pid| (any PID when |pid| is
// negative), in packets of 188 or 192 bytes whose sync bytes repeat where the packet size
// says; nothing when |data| holds none.
std::optional<PcrAt> find_pcr(std::span<const std::uint8_t> data, bool last, int pid);

// The decoding time (the presentation time when it has none) of the first packetized
// elementary stream header that starts a transport packet in |data|, in 90 kHz ticks; nothing
// when |data| holds none.
std::optional<guint64> find_first_pes_time(std::span<const std::uint8_t> data);

// Where the last packets of |data| end, in 90 kHz ticks, as pmf::mpegdemux::StreamEnd
// estimates it over the packets of each PID; nothing when |data| holds no time stamp.
std::optional<guint64> find_pes_end(std::span<const std::uint8_t> data);

// Ticks of a 33-bit clock from |from| to |to|, across one wrap of the counter.
inline guint64 pcr_distance(guint64 from, guint64 to) {
  constexpr guint64 kWrap = G_GUINT64_CONSTANT(1) << 33;
  return (to + kWrap - from) & (kWrap - 1);
}

}  // namespace pmf::mpegdemux
