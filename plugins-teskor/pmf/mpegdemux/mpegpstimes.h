// Packet time stamps found in program-stream bytes: where the program stream demuxer's
// timeline starts (the first packet's time stamp) and where the file ends (its last packets').
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <span>

namespace pmf::mpegdemux {

// The decoding time (the presentation time when it has none) of the first audio, video or
// private stream 1 packet header in |data|, in 90 kHz ticks; nothing when |data| holds none.
std::optional<guint64> find_first_ps_time(std::span<const std::uint8_t> data);

// Where the packets of |data| end, as pmf::mpegdemux::StreamEnd estimates it over the packets
// of each stream id; nothing when |data| holds no time stamp.
std::optional<guint64> find_ps_end(std::span<const std::uint8_t> data);

}  // namespace pmf::mpegdemux
