// Shared pieces of the NSF player tests: the dominant frequency of rendered samples, and a
// full 64 KiB memory map for the CPU core.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "plugins-teskor/pmf/nsf/nes6502.h"

namespace pmf::nsf::test {

// The strongest frequency of |samples| at |rate| between |low| and |high| Hz: the Goertzel
// filter over a Hann window (the mean removed first), searched in steps of 1 %, then in steps
// of 0.05 % around the best of those.
inline double peak_frequency(const std::vector<double> &samples, double rate, double low,
                             double high) {
  const std::size_t n = samples.size();
  double mean = 0;
  for (double s : samples)
    mean += s;
  mean /= double(n);
  std::vector<double> windowed(n);
  for (std::size_t i = 0; i < n; ++i)
    windowed[i] = (samples[i] - mean) * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
  auto power = [&](double f) {
    const double coeff = 2 * std::cos(2 * M_PI * f / rate);
    double s1 = 0, s2 = 0;
    for (double x : windowed) {
      const double s0 = x + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
  };
  auto search = [&](double from, double to, double step) {
    double best = from, best_power = -1;
    for (double f = from; f <= to; f *= step) {
      const double p = power(f);
      if (p > best_power) {
        best_power = p;
        best = f;
      }
    }
    return best;
  };
  const double coarse = search(low, high, 1.01);
  return search(coarse / 1.01, coarse * 1.01, 1.0005);
}

inline constexpr double kCpuClock = 1789772.7272;

// Sixteen real pages and no handlers, installed as the live CPU state.
struct CpuMemory {
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(65536, 0);
  nes6502_context context{};

  CpuMemory() {
    nes6502_init();
    for (int i = 0; i < 16; ++i)
      context.mem_page[i] = memory.data() + i * 4096;
    context.s_reg = 0xFF;
    nes6502_setcontext(&context);
  }
};

}  // namespace pmf::nsf::test
