/* The 24-byte header in front of every Mimic frame that mimenc writes and mimdec reads
 * (multi-byte fields little-endian): header length 24, paused flag, width, height, key-frame
 * flag, payload size, the codec tag "ML20" (zero in a pause frame) and the frame's timestamp in
 * milliseconds. Plain C++, no GObject. */
#pragma once

#include <pmf/pmf.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace pmf::mimic {

inline constexpr std::size_t kHeaderSize = 24;
// "ML20" read as a little-endian 32-bit value.
inline constexpr std::uint32_t kCodecTag = 0x30324c4du;

struct FrameHeader {
  std::uint8_t header_size = 0;
  bool paused = false;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool key_frame = false;
  std::uint32_t payload_size = 0;
  std::uint32_t codec_tag = 0;  // little-endian
  std::uint32_t timestamp_ms = 0;
};

// Reads the header at the start of |bytes|, which holds at least kHeaderSize bytes.
FrameHeader read_header(std::span<const std::uint8_t, kHeaderSize> bytes);

// Writes the header of a frame with |payload_size| bytes of encoded data (0 and no codec tag
// for a pause frame) into |out|; |timestamp| in nanoseconds goes in as milliseconds, low 32
// bits.
void pmf_mim_enc_create_tcp_header(std::span<std::uint8_t, kHeaderSize> out,
                                   std::uint32_t payload_size, PmfClockTime timestamp,
                                   bool key_frame, bool paused, std::uint16_t width,
                                   std::uint16_t height);

}  // namespace pmf::mimic
