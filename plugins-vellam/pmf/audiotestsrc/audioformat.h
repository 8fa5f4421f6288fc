// The raw-audio formats the audio test source makes (host byte order): signed 16- and 32-bit
// integers and 32- and 64-bit floats, read from caps, and the packing of samples into them.
#pragma once

#include <pmf/pmf.h>

#include <cstdint>
#include <optional>
#include <span>

namespace pmf::audiotestsrc {

enum class SampleType : std::uint8_t { S16, S32, F32, F64 };

struct AudioFormat {
  SampleType type;
  int rate;
  int channels;

  int bytes_per_frame() const;
};

// The format of fixed |caps| (transfer none), or none when it is not one of ours.
std::optional<AudioFormat> parse_audio_caps(const PmfCaps *caps);

// Writes one frame per sample of |samples| (in [-1, 1]) into |dst|, the same value in every
// channel; integers scale 1 to their largest value.
void pack_samples(const AudioFormat &format, std::span<const double> samples, std::uint8_t *dst);

}  // namespace pmf::audiotestsrc
