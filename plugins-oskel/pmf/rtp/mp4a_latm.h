// MPEG-4 audio in RTP as LATM (RFC 3016, "MP4A-LATM" with "cpresent" 0): the "config" of the
// caps (a StreamMuxConfig around the AudioSpecificConfig, in hexadecimal), and the
// AudioMuxElements of the payload (a length in bytes of 255 and a last one, then the frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pmf::rtp {

// What an AudioSpecificConfig says and how long it is.
struct AudioSpecificConfig {
  std::vector<std::uint8_t> bytes;  // the config alone, padded with zero bits to a byte
  int object_type = 0;
  int rate = 0;
  int channels = 0;
};

// The "config" for the AudioSpecificConfig |asc|: one program, one layer, one frame per
// AudioMuxElement of variable length, buffer fullness 0xFF.
std::string latm_config(std::span<const std::uint8_t> asc);
// The AudioSpecificConfig inside a "config"; nothing when the text is no hexadecimal
// StreamMuxConfig of version 0 with one program and layer, or its config is of an audio
// object type this reader does not know.
std::optional<AudioSpecificConfig> parse_latm_config(const std::string &hex);

// The PayloadLengthInfo of a frame of |size| bytes.
std::vector<std::uint8_t> latm_length(std::size_t size);
// The frames of a payload made of AudioMuxElements; nothing when a length runs past the end.
std::optional<std::vector<std::span<const std::uint8_t>>> split_latm_payload(
    std::span<const std::uint8_t> payload);

}  // namespace pmf::rtp
