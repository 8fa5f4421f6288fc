// Lengths for which the transforms are fast.

#include <pmf/fft/pmffft.h>

namespace {

// The smallest number not below |n| (1 or more) without a prime factor other than 2, 3
// and 5.
gint64 next_fast_size(gint64 n) {
  for (;; ++n) {
    gint64 m = n;
    while (m % 2 == 0)
      m /= 2;
    while (m % 3 == 0)
      m /= 3;
    while (m % 5 == 0)
      m /= 5;
    if (m <= 1)
      return n;
  }
}

}  // namespace

gint pmf_fft_next_fast_length(gint n) {
  // The real transform works on half the length, as complex numbers.
  g_return_val_if_fail(n >= 1, 0);
  gint64 half = (static_cast<gint64>(n) + 1) / 2;
  gint64 length = 2 * next_fast_size(half);
  g_return_val_if_fail(length <= G_MAXINT, 0);
  return static_cast<gint>(length);
}
