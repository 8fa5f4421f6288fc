// Fraction arithmetic, exact through 128-bit intermediates.

#include <pmf/pmffraction.h>

#include <pmf/pmffraction_private.h>

#include <cmath>

namespace pmf::detail {

namespace {

// Computes with gint fractions without losing digits on the way. Products and sums are formed in
// 128 bits, then reduced to lowest terms, and only then checked against the gint range. Comparison
// cross-multiplies and needs no reduction. Conversion from a double works separately, building
// ever closer fractions in 64 bits until the next one would not fit or the remainder is
// negligible.
__int128 abs128(__int128 v) {
  return v < 0 ? -v : v;
}

// Euclid's algorithm: 12 and 18 become (18, 12), (12, 6), (6, 0) and give 6. With a zero first
// argument the result is the other's magnitude, so 0/7 reduces to 0/1.
__int128 gcd128(__int128 a, __int128 b) {
  a = abs128(a);
  b = abs128(b);
  while (b != 0) {
    __int128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

bool reduce_fraction(__int128 num, __int128 den, gint *res_n, gint *res_d) {
  if (den == 0)
    return false;
  // The sign moves to the numerator, so 1/-2 is written as -1/2.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  __int128 divisor = gcd128(num, den);
  if (divisor > 1) {
    num /= divisor;
    den /= divisor;
  }
  if (num == 0)
    den = 1;
  // Checked after reduction, so 100000/3 times 3/100000 passes as 1/1 despite its large products.
  // The outputs are written only past this point.
  if (num > G_MAXINT || num < G_MININT || den > G_MAXINT)
    return false;
  *res_n = static_cast<gint>(num);
  *res_d = static_cast<gint>(den);
  return true;
}

}  // namespace pmf::detail

gint pmf_util_greatest_common_divisor(gint a, gint b) {
  // Widened before negating, because -G_MININT does not fit in a gint.
  gint64 x = a < 0 ? -static_cast<gint64>(a) : a;
  gint64 y = b < 0 ? -static_cast<gint64>(b) : b;
  while (y != 0) {
    gint64 t = x % y;
    x = y;
    y = t;
  }
  // Only |G_MININT| with itself or with 0 gives 2^31, which a gint cannot hold.
  return x > G_MAXINT ? G_MAXINT : static_cast<gint>(x);
}

void pmf_util_fraction_to_double(gint src_n, gint src_d, gdouble *dest) {
  g_return_if_fail(dest != nullptr);
  g_return_if_fail(src_d != 0);
  *dest = static_cast<gdouble>(src_n) / static_cast<gdouble>(src_d);
}

void pmf_util_double_to_fraction(gdouble src, gint *dest_n, gint *dest_d) {
  g_return_if_fail(dest_n != nullptr);
  g_return_if_fail(dest_d != nullptr);

  if (std::isnan(src)) {
    *dest_n = 0;
    *dest_d = 1;
    return;
  }
  const bool negative = src < 0;
  const gdouble magnitude = std::fabs(src);
  // Infinities also end here, which keeps the cast of the first term to gint64 in range.
  if (magnitude >= static_cast<gdouble>(G_MAXINT)) {
    *dest_n = negative ? -G_MAXINT : G_MAXINT;
    *dest_d = 1;
    return;
  }

  // Continued fraction expansion; keep the last convergent whose terms still fit.
  constexpr int kMaxTerms = 30;
  constexpr gdouble kMinRemainder = 1.0e-10;
  // The two starting pairs seed the recurrence. For 0.75 the terms 0, 1, 3 give 0/1, 1/1 and 3/4.
  gint64 n1 = 1, d1 = 0, n2 = 0, d2 = 1;
  gdouble rest = magnitude;
  for (int i = 0; i < kMaxTerms; ++i) {
    const gint64 term = static_cast<gint64>(std::floor(rest));
    const gint64 n = term * n1 + n2;
    const gint64 d = term * d1 + d2;
    if (n > G_MAXINT || d > G_MAXINT)
      break;
    n2 = n1;
    d2 = d1;
    n1 = n;
    d1 = d;
    const gdouble fraction_part = rest - static_cast<gdouble>(term);
    // Ends on whole numbers before the division by zero below, and treats a tiny rounding residue
    // as zero.
    if (fraction_part < kMinRemainder)
      break;
    rest = 1.0 / fraction_part;
    if (rest > static_cast<gdouble>(G_MAXINT))
      break;
  }
  if (d1 == 0) {
    n1 = 0;
    d1 = 1;
  }
  gint64 divisor = pmf_util_greatest_common_divisor(static_cast<gint>(n1), static_cast<gint>(d1));
  if (divisor > 1) {
    n1 /= divisor;
    d1 /= divisor;
  }
  *dest_n = static_cast<gint>(negative ? -n1 : n1);
  *dest_d = static_cast<gint>(d1);
}

gboolean pmf_util_fraction_multiply(gint a_n, gint a_d, gint b_n, gint b_d, gint *res_n,
                                    gint *res_d) {
  g_return_val_if_fail(res_n != nullptr, FALSE);
  g_return_val_if_fail(res_d != nullptr, FALSE);
  g_return_val_if_fail(a_d != 0, FALSE);
  g_return_val_if_fail(b_d != 0, FALSE);
  return pmf::detail::reduce_fraction(static_cast<__int128>(a_n) * b_n,
                                      static_cast<__int128>(a_d) * b_d, res_n, res_d);
}

gboolean pmf_util_fraction_add(gint a_n, gint a_d, gint b_n, gint b_d, gint *res_n, gint *res_d) {
  g_return_val_if_fail(res_n != nullptr, FALSE);
  g_return_val_if_fail(res_d != nullptr, FALSE);
  g_return_val_if_fail(a_d != 0, FALSE);
  g_return_val_if_fail(b_d != 0, FALSE);
  // Two products of 2^62 can add up to 2^63, one more than a gint64 holds.
  const __int128 num = static_cast<__int128>(a_n) * b_d + static_cast<__int128>(b_n) * a_d;
  return pmf::detail::reduce_fraction(num, static_cast<__int128>(a_d) * b_d, res_n, res_d);
}

gint pmf_util_fraction_compare(gint a_n, gint a_d, gint b_n, gint b_d) {
  // A zero denominator logs a critical and returns 0, the same answer as for equal fractions.
  g_return_val_if_fail(a_d != 0, 0);
  g_return_val_if_fail(b_d != 0, 0);
  // Compare a_n/a_d with b_n/b_d as a_n*b_d with b_n*a_d, both denominators made positive.
  __int128 left = static_cast<__int128>(a_n) * b_d;
  __int128 right = static_cast<__int128>(b_n) * a_d;
  // Cross-multiplying by denominators of opposite sign reverses the order. For 1/-2 and 1/3 the
  // products 3 and -2 become -3 and 2, giving -1.
  if ((a_d < 0) != (b_d < 0)) {
    left = -left;
    right = -right;
  }
  return left < right ? -1 : (left > right ? 1 : 0);
}
