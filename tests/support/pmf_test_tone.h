// Measures of a tone in float samples for the audio effect tests: its frequency from the
// zero crossings (interpolated between samples) and its RMS level.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace pmf::test {

// The frequency in Hz of the tone in |samples| (mono) at |rate|, from its rising zero
// crossings between |from| and |to| (sample indices); 0 without two crossings.
inline double tone_frequency(const std::vector<float> &samples, int rate, std::size_t from,
                             std::size_t to) {
  double first = -1, last = -1;
  int periods = -1;
  for (std::size_t n = from + 1; n < to && n < samples.size(); ++n) {
    if (samples[n - 1] < 0 && samples[n] >= 0) {
      const double at = static_cast<double>(n - 1) + samples[n - 1] / (samples[n - 1] - samples[n]);
      if (first < 0)
        first = at;
      last = at;
      ++periods;
    }
  }
  if (periods < 1)
    return 0;
  return periods * rate / (last - first);
}

// The RMS level of |samples| between |from| and |to|.
inline double rms_level(const std::vector<float> &samples, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t n = from; n < to; ++n)
    sum += static_cast<double>(samples[n]) * samples[n];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

}  // namespace pmf::test
