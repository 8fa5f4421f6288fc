// The least-squares line through the samples of a slaved clock, in exact integer arithmetic.

#include <pmf/pmfclock_private.h>

#include <algorithm>
#include <bit>

namespace pmf::detail {

namespace {

using Int128 = __int128;

// The number of bits needed for |value|.
int bits_needed(unsigned __int128 value) {
  int bits = 0;
  for (; value != 0; value >>= 1)
    ++bits;
  return bits;
}

// Divides numerator and denominator by the same power of two until both fit in 63 bits.
// Both are positive.
void reduce_to_64_bits(Int128 &num, Int128 &denom) {
  const int excess = std::max(bits_needed(num), bits_needed(denom)) - 63;
  if (excess > 0) {
    num >>= excess;
    denom >>= excess;
  }
}

}  // namespace

std::optional<LineFit> fit_line(std::span<const Observation> samples) {
  const std::size_t n = samples.size();
  if (n < 2)
    return std::nullopt;

  // Work on offsets from the smallest times, shifted right so that the sums below cannot
  // overflow: n^2 * offset^2 stays under 2^124. One shift for both axes keeps the slope.
  auto [min_x, max_x] = std::minmax_element(
      samples.begin(), samples.end(),
      [](const Observation &a, const Observation &b) { return a.slave < b.slave; });
  auto [min_y, max_y] = std::minmax_element(
      samples.begin(), samples.end(),
      [](const Observation &a, const Observation &b) { return a.master < b.master; });
  const PmfClockTime x0 = min_x->slave;
  const PmfClockTime y0 = min_y->master;
  const int offset_bits = 62 - static_cast<int>(std::bit_width(n));
  const int span_bits = static_cast<int>(
      std::max(std::bit_width(max_x->slave - x0), std::bit_width(max_y->master - y0)));
  const int shift = std::max(0, span_bits - offset_bits);

  // Unshifted sums for the mean, shifted ones for the slope.
  unsigned __int128 total_x = 0, total_y = 0;
  Int128 sum_x = 0, sum_y = 0, sum_xx = 0, sum_xy = 0, sum_yy = 0;
  for (const Observation &sample : samples) {
    total_x += sample.slave - x0;
    total_y += sample.master - y0;
    const Int128 x = (sample.slave - x0) >> shift;
    const Int128 y = (sample.master - y0) >> shift;
    sum_x += x;
    sum_y += y;
    sum_xx += x * x;
    sum_xy += x * y;
    sum_yy += y * y;
  }
  const auto count = static_cast<Int128>(n);
  // n^2 times the variances and the covariance.
  Int128 sxx = count * sum_xx - sum_x * sum_x;
  Int128 sxy = count * sum_xy - sum_x * sum_y;
  const Int128 syy = count * sum_yy - sum_y * sum_y;
  if (sxx <= 0 || sxy < 0)
    return std::nullopt;

  const double r_squared = syy == 0 ? 1.0
                                    : (static_cast<double>(sxy) / static_cast<double>(sxx)) *
                                          (static_cast<double>(sxy) / static_cast<double>(syy));

  // The line passes through the mean sample.
  LineFit fit;
  fit.internal = x0 + static_cast<PmfClockTime>(total_x / n);
  fit.external = y0 + static_cast<PmfClockTime>(total_y / n);
  reduce_to_64_bits(sxy, sxx);
  if (sxx == 0)
    return std::nullopt;
  fit.rate_num = static_cast<PmfClockTime>(sxy);
  fit.rate_denom = static_cast<PmfClockTime>(sxx);
  fit.r_squared = r_squared;
  return fit;
}

}  // namespace pmf::detail
