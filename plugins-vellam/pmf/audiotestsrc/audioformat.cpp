// Raw-audio caps of the test source and the packing of samples.

#include "plugins-vellam/pmf/audiotestsrc/audioformat.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace pmf::audiotestsrc {
namespace {

int sample_bytes(SampleType type) {
  switch (type) {
    case SampleType::S16:
      return 2;
    case SampleType::S32:
    case SampleType::F32:
      return 4;
    case SampleType::F64:
      return 8;
  }
  // Reached only with a value outside the enumeration; with no default label, the compiler can
  // warn when a new SampleType lacks a case.
  return 0;
}

// Floats pass through unscaled. Integers scale by their largest value and round halves away from
// zero: in 16 bits, 1.0 gives 32767, -1.0 gives -32767 and 0.5 (16383.5) gives 16384. Values must
// stay within [-1, 1], or the result may not fit T.
template <typename T>
T to_sample(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else {
    return static_cast<T>(std::lround(value * std::numeric_limits<T>::max()));
  }
}

template <typename T>
void pack(std::span<const double> samples, int channels, std::uint8_t *dst) {
  for (double value : samples) {
    const T sample = to_sample<T>(value);
    // memcpy, because a byte pointer promises no alignment for T.
    for (int c = 0; c < channels; ++c, dst += sizeof(T))
      std::memcpy(dst, &sample, sizeof(T));
  }
}

}  // namespace

int AudioFormat::bytes_per_frame() const {
  return sample_bytes(type) * channels;
}

std::optional<AudioFormat> parse_audio_caps(const PmfCaps *caps) {
  // Caps with several structures, or none, do not name one format.
  if (pmf_caps_get_size(caps) != 1)
    return std::nullopt;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  AudioFormat format{};
  gint width = 0, endianness = 0;
  // A field that is missing or still a range fails its getter, so unfixed caps are refused here
  // too.
  if (!pmf_structure_get_int(s, "rate", &format.rate) ||
      !pmf_structure_get_int(s, "channels", &format.channels) ||
      !pmf_structure_get_int(s, "width", &width) ||
      !pmf_structure_get_int(s, "endianness", &endianness) || format.rate <= 0 ||
      format.channels <= 0 || endianness != G_BYTE_ORDER)
    return std::nullopt;
  if (pmf_structure_has_name(s, "audio/x-raw-int")) {
    gint depth = 0;
    gboolean is_signed = FALSE;
    // Depth must equal width: 24 bits held in a 32-bit word are refused.
    if (!pmf_structure_get_int(s, "depth", &depth) || depth != width ||
        !pmf_structure_get_boolean(s, "signed", &is_signed) || !is_signed)
      return std::nullopt;
    if (width != 16 && width != 32)
      return std::nullopt;
    format.type = width == 16 ? SampleType::S16 : SampleType::S32;
  } else if (pmf_structure_has_name(s, "audio/x-raw-float")) {
    if (width != 32 && width != 64)
      return std::nullopt;
    format.type = width == 32 ? SampleType::F32 : SampleType::F64;
  } else {
    return std::nullopt;
  }
  return format;
}

// |dst| must hold samples.size() * bytes_per_frame() bytes: 4096 stereo 16-bit frames take 16384.
void pack_samples(const AudioFormat &format, std::span<const double> samples, std::uint8_t *dst) {
  switch (format.type) {
    case SampleType::S16:
      pack<gint16>(samples, format.channels, dst);
      break;
    case SampleType::S32:
      pack<gint32>(samples, format.channels, dst);
      break;
    case SampleType::F32:
      pack<gfloat>(samples, format.channels, dst);
      break;
    case SampleType::F64:
      pack<gdouble>(samples, format.channels, dst);
      break;
  }
}

}  // namespace pmf::audiotestsrc
