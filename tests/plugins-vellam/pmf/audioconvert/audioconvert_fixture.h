// Formats and sample data shared by the audio converter's tests.
#pragma once

#include "plugins-vellam/pmf/audioconvert/audioconvert_format.h"
#include "plugins-vellam/pmf/audioconvert/audioconvertorc.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace pmf::audioconvert::test {

// An integer format: |width| bits holding |depth|.
inline AudioFormat int_format(int width, int depth, bool is_signed, bool big_endian,
                              int channels = 1) {
  AudioFormat f;
  f.is_float = false;
  f.width = width;
  f.depth = depth;
  f.is_signed = is_signed;
  f.big_endian = big_endian;
  f.rate = 48000;
  f.channels = channels;
  f.positions.assign(channels, PMF_AUDIO_CHANNEL_POSITION_NONE);
  return f;
}

inline AudioFormat float_format(int width, bool big_endian = G_BYTE_ORDER == G_BIG_ENDIAN,
                                int channels = 1) {
  AudioFormat f = int_format(width, width, true, big_endian, channels);
  f.is_float = true;
  return f;
}

inline AudioFormat native_int(int width, bool is_signed = true, int channels = 1) {
  return int_format(width, width, is_signed, G_BYTE_ORDER == G_BIG_ENDIAN, channels);
}

inline std::string name_of(const AudioFormat &f) {
  std::string name = f.is_float ? "F" : (f.is_signed ? "S" : "U");
  name += std::to_string(f.width);
  if (!f.is_float && f.depth != f.width)
    name += "d" + std::to_string(f.depth);
  if (f.width > 8)
    name += f.big_endian ? "BE" : "LE";
  return name + "x" + std::to_string(f.channels);
}

// |bytes| random bytes: every bit pattern of integer samples.
inline std::vector<std::uint8_t> random_bytes(std::size_t bytes, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> data(bytes);
  for (auto &b : data)
    b = static_cast<std::uint8_t>(rng());
  return data;
}

// |count| float samples: the edges of the range, values just past them, and random values in
// [-1.2, 1.2].
template <typename T>
std::vector<std::uint8_t> float_samples(std::size_t count, unsigned seed = 11) {
  static const T kEdges[] = {0,
                             1,
                             -1,
                             T(0.5),
                             T(-0.5),
                             T(1.5),
                             T(-1.5),
                             T(1) / 32768,
                             T(-1) / 32768,
                             T(0.5) / 32768,
                             T(1.5) / 32768,
                             T(2.5) / 32768,
                             T(32767) / 32768,
                             T(-32768) / 32768};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.2, 1.2);
  std::vector<std::uint8_t> data(count * sizeof(T));
  for (std::size_t i = 0; i < count; ++i) {
    const T v = i < std::size(kEdges) ? kEdges[i] : T(dist(rng));
    std::memcpy(&data[i * sizeof(T)], &v, sizeof v);
  }
  return data;
}

// Samples in the layout of |f|, |frames| frames of them.
inline std::vector<std::uint8_t> samples_for(const AudioFormat &f, std::size_t frames,
                                             unsigned seed = 5) {
  const std::size_t count = frames * f.channels;
  if (f.is_float)
    return f.width == 32 ? float_samples<float>(count, seed) : float_samples<double>(count, seed);
  return random_bytes(count * f.bytes_per_sample(), seed);
}

// The kernels are compiled once, as the module's init does.
inline void init_kernels() {
  static const bool done = (pmf_audio_convert_orc_init(), true);
  (void)done;
}

}  // namespace pmf::audioconvert::test
