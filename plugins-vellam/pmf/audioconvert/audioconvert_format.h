// The raw-audio formats audioconvert reads and writes: integers of 8, 16, 24 (three bytes) or
// 32 bits holding 1 to that many significant bits, signed or not, and 32- or 64-bit floats, in
// either byte order; any channel count, with the positions of the channels.
#pragma once

#include <pmf/pmf.h>

#include <pmf/audio/multichannel.h>

#include <optional>
#include <vector>

namespace pmf::audioconvert {

struct AudioFormat {
  bool is_float = false;
  bool is_signed = true;
  bool big_endian = false;
  int width = 16;  // bits one sample takes in memory
  int depth = 16;  // significant bits, in the low end of the sample
  int rate = 0;
  int channels = 0;
  // One position per channel; PMF_AUDIO_CHANNEL_POSITION_NONE throughout when the caps do
  // not say where the channels play.
  std::vector<PmfAudioChannelPosition> positions;

  int bytes_per_sample() const { return width / 8; }
  int bytes_per_frame() const { return bytes_per_sample() * channels; }
  // Whether the samples are laid out alike (size, sign, byte order), whatever the channels.
  bool same_samples(const AudioFormat &other) const;
  bool is_native_endian() const { return big_endian == (G_BYTE_ORDER == G_BIG_ENDIAN); }
};

// The format of a fixed raw-audio structure, or none when a field is missing or out of range.
std::optional<AudioFormat> parse_format(const PmfStructure *structure);

// The template caps of every format above.
const char *template_caps_string();

}  // namespace pmf::audioconvert
