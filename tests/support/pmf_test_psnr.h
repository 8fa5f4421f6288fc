// Peak signal-to-noise ratio of 8-bit samples, for the tests of lossy encoders.
#pragma once

#include <glib.h>

#include <cmath>
#include <cstddef>

namespace pmf::test {

// PSNR in dB of |size| bytes at |a| against those at |b|; 99 when they are equal.
inline double psnr8(const guint8 *a, const guint8 *b, std::size_t size) {
  double sum = 0;
  for (std::size_t i = 0; i < size; ++i)
    sum += double(a[i] - b[i]) * double(a[i] - b[i]);
  if (sum == 0)
    return 99;
  return 10 * std::log10(255.0 * 255.0 * double(size) / sum);
}

}  // namespace pmf::test
