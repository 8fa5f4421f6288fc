// How close a lossy codec's decoding is to its input: the signal-to-noise ratio of 16-bit
// interleaved samples at the delay that matches best, for the round trips of audio encoders.
#pragma once

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pmf::test {

// The 16-bit little-endian samples of |bytes| as doubles.
inline std::vector<double> s16_samples(const std::vector<guint8> &bytes) {
  std::vector<double> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::int16_t v;
    std::memcpy(&v, &bytes[i * 2], 2);
    out[i] = v;
  }
  return out;
}

// The signal-to-noise ratio in dB of |decoded| against |input| (16-bit interleaved,
// |channels|), leaving out |skip| samples per channel at both ends of the input (a codec's
// ramps), with the decoding delayed by the number of samples per channel up to |max_delay|
// that matches best. The delay is found on the first |window| samples per channel after the
// skipped ones (0: all of them). -100 when there is nothing to compare.
inline double aligned_snr_db(const std::vector<guint8> &input, const std::vector<guint8> &decoded,
                             int channels, std::size_t skip, int max_delay,
                             std::size_t window = 0) {
  const std::vector<double> in = s16_samples(input), out = s16_samples(decoded);
  const std::size_t first = skip * std::size_t(channels);
  if (in.size() <= 2 * first)
    return -100;
  const std::size_t end = in.size() - first;
  auto snr = [&](int delay, std::size_t last) {
    double signal = 0, noise = 0;
    for (std::size_t i = first; i < last; ++i) {
      const std::size_t j = i + std::size_t(delay) * channels;
      if (j >= out.size())
        break;
      signal += in[i] * in[i];
      noise += (in[i] - out[j]) * (in[i] - out[j]);
    }
    return signal > 0 ? 10 * std::log10(signal / std::max(noise, 1.0)) : -100.0;
  };
  const std::size_t search_end = window ? std::min(end, first + window * channels) : end;
  int best_delay = 0;
  double best = -100;
  for (int delay = 0; delay <= max_delay; ++delay)
    if (const double v = snr(delay, search_end); v > best) {
      best = v;
      best_delay = delay;
    }
  return search_end == end ? best : snr(best_delay, end);
}

}  // namespace pmf::test
