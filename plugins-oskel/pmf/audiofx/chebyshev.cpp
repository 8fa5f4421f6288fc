// Chebyshev design: prototype zeros, poles and gain; frequency transformation; bilinear
// transform; pairing into second-order sections.
#include "plugins-oskel/pmf/audiofx/chebyshev.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace pmf::audiofx {

namespace {

using Complex = std::complex<double>;

// Both design functions carry one Zpk through a prototype, a frequency transformation and
// bilinear, each step rewriting roots and gain together, and then split it into sections. A
// surplus of poles over zeros stands for zeros at infinity, which the steps must place at finite
// points as the mapping moves them. Band edges are pre-warped for the same sampling frequency of 2
// that bilinear assumes, so the two must agree.
struct Zpk {
  std::vector<Complex> zeros;
  std::vector<Complex> poles;
  double gain = 1.0;
};

// The value at s = 0 of the polynomial with these roots; an empty list gives 1.
Complex product_of_negated(const std::vector<Complex> &roots) {
  Complex product = 1.0;
  for (const Complex &r : roots)
    product *= -r;
  return product;
}

// The analog low-pass prototype of |order| with its edge at 1 rad/s.
Zpk prototype(ChebyshevType type, int order, double ripple) {
  Zpk zpk;
  const double n = order;
  if (type == ChebyshevType::kOne) {
    // The ripple must be above 0 dB, or eps is 0 and its reciprocal infinite. For 3 dB, eps is
    // about 0.998.
    const double eps = std::sqrt(std::pow(10.0, 0.1 * ripple) - 1.0);
    const double mu = std::asinh(1.0 / eps) / n;
    // Order 3 takes m = -2, 0, 2 and order 4 takes -3, -1, 1, 3, so poles come in conjugate pairs
    // plus one real pole for odd orders. The minus sign puts them in the left half plane.
    for (int m = -order + 1; m < order; m += 2)
      zpk.poles.push_back(-std::sinh(Complex(mu, G_PI * m / (2.0 * n))));
    zpk.gain = product_of_negated(zpk.poles).real();
    // An even order sits at the bottom of the ripple at zero frequency, so its gain there is below
    // 1: about 0.708 for 3 dB.
    if (order % 2 == 0)
      zpk.gain /= std::sqrt(1.0 + eps * eps);
    return zpk;
  }
  const double de = 1.0 / std::sqrt(std::pow(10.0, 0.1 * ripple) - 1.0);
  const double mu = std::asinh(1.0 / de) / n;
  for (int m = -order + 1; m < order; m += 2) {
    // For odd orders m = 0 would divide by sin(0); that zero lies at infinity and is left out, so
    // order 3 has two zeros and three poles.
    if (m != 0)
      zpk.zeros.push_back(-std::conj(Complex(0.0, 1.0) / std::sin(m * G_PI / (2.0 * n))));
    const Complex p = -std::exp(Complex(0.0, G_PI * m / (2.0 * n)));
    zpk.poles.push_back(1.0 / Complex(std::sinh(mu) * p.real(), std::cosh(mu) * p.imag()));
  }
  // Makes the gain at zero frequency exactly 1.
  zpk.gain = (product_of_negated(zpk.poles) / product_of_negated(zpk.zeros)).real();
  return zpk;
}

void low_to_low(Zpk &zpk, double wo) {
  for (Complex &z : zpk.zeros)
    z *= wo;
  for (Complex &p : zpk.poles)
    p *= wo;
  // Scaling the roots changes each factor by wo, and only the surplus of poles is left
  // uncancelled.
  zpk.gain *= std::pow(wo, static_cast<double>(zpk.poles.size() - zpk.zeros.size()));
}

void low_to_high(Zpk &zpk, double wo) {
  const std::size_t degree = zpk.poles.size() - zpk.zeros.size();
  // Needs the roots as they were, so it precedes their inversion below.
  zpk.gain *= (product_of_negated(zpk.zeros) / product_of_negated(zpk.poles)).real();
  for (Complex &z : zpk.zeros)
    z = wo / z;
  for (Complex &p : zpk.poles)
    p = wo / p;
  // Zeros at infinity move to s = 0, where a high pass must block.
  zpk.zeros.insert(zpk.zeros.end(), degree, 0.0);
}

// Each root r becomes the two roots of s^2 - 2 r s + wo^2 = 0 around r.
std::vector<Complex> split_roots(const std::vector<Complex> &roots, double wo) {
  std::vector<Complex> split;
  for (const Complex &r : roots) {
    const Complex root = std::sqrt(r * r - wo * wo);
    split.push_back(r + root);
    split.push_back(r - root);
  }
  return split;
}

void low_to_band(Zpk &zpk, double wo, double bw) {
  const std::size_t degree = zpk.poles.size() - zpk.zeros.size();
  // Substituting (s^2 + wo^2) / (bw s) for s turns a root r into s^2 - r bw s + wo^2 = 0; halving
  // the bandwidth gives the form split_roots solves.
  for (Complex &z : zpk.zeros)
    z *= bw / 2.0;
  for (Complex &p : zpk.poles)
    p *= bw / 2.0;
  zpk.zeros = split_roots(zpk.zeros, wo);
  zpk.poles = split_roots(zpk.poles, wo);
  // Half of the doubled surplus goes to s = 0 and the rest stays at infinity for bilinear. Four
  // poles of type 1 get two zeros here and two at -1 later.
  zpk.zeros.insert(zpk.zeros.end(), degree, 0.0);
  zpk.gain *= std::pow(bw, static_cast<double>(degree));
}

void low_to_stop(Zpk &zpk, double wo, double bw) {
  const std::size_t degree = zpk.poles.size() - zpk.zeros.size();
  zpk.gain *= (product_of_negated(zpk.zeros) / product_of_negated(zpk.poles)).real();
  for (Complex &z : zpk.zeros)
    z = (bw / 2.0) / z;
  for (Complex &p : zpk.poles)
    p = (bw / 2.0) / p;
  zpk.zeros = split_roots(zpk.zeros, wo);
  zpk.poles = split_roots(zpk.poles, wo);
  // Zeros at infinity land on the centre frequency as conjugate pairs, which fills the whole
  // surplus, so bilinear adds none.
  zpk.zeros.insert(zpk.zeros.end(), degree, Complex(0.0, wo));
  zpk.zeros.insert(zpk.zeros.end(), degree, Complex(0.0, -wo));
}

// The bilinear transform at a sampling frequency of 2 (frequencies normalised to Nyquist).
void bilinear(Zpk &zpk) {
  constexpr double fs2 = 4.0;
  const std::size_t degree = zpk.poles.size() - zpk.zeros.size();
  Complex num = 1.0, den = 1.0;
  for (Complex &z : zpk.zeros) {
    // Uses the analog root, so it must come before the next line overwrites it.
    num *= fs2 - z;
    z = (fs2 + z) / (fs2 - z);
  }
  for (Complex &p : zpk.poles) {
    den *= fs2 - p;
    p = (fs2 + p) / (fs2 - p);
  }
  // Infinity maps to z = -1, the Nyquist frequency; from here on there are as many zeros as poles.
  zpk.zeros.insert(zpk.zeros.end(), degree, -1.0);
  zpk.gain *= (num / den).real();
}

// The roots as factors of at most second order, x^2 + c1 x + c2 (c2 = 0 and a first-order
// factor x + c1 for a lone real root): complex pairs first, then real roots two by two.
std::vector<std::pair<double, double>> quadratic_factors(std::vector<Complex> roots) {
  std::vector<std::pair<double, double>> factors;
  std::vector<double> reals;
  for (const Complex &r : roots) {
    // Rounding can leave a tiny imaginary part on a real root, hence the relative tolerance.
    if (std::abs(r.imag()) <= 1e-12 * std::max(1.0, std::abs(r)))
      reals.push_back(r.real());
    else if (r.imag() > 0)
      factors.emplace_back(-2.0 * r.real(), std::norm(r));
  }
  // Sorting pairs neighbours: -1, -1, 1, 1 become (2, 1) and (-2, 1). With an odd count the
  // largest root is left over.
  std::sort(reals.begin(), reals.end());
  for (std::size_t i = 0; i + 1 < reals.size(); i += 2)
    factors.emplace_back(-(reals[i] + reals[i + 1]), reals[i] * reals[i + 1]);
  if (reals.size() % 2)
    factors.emplace_back(-reals.back(), 0.0);
  return factors;
}

std::vector<Biquad> to_sections(const Zpk &zpk) {
  const auto zeros = quadratic_factors(zpk.zeros);
  const auto poles = quadratic_factors(zpk.poles);
  std::vector<Biquad> sections(std::max(zeros.size(), poles.size()));
  for (std::size_t i = 0; i < sections.size(); ++i) {
    Biquad &s = sections[i];
    if (i < zeros.size()) {
      s.b1 = zeros[i].first;
      s.b2 = zeros[i].second;
    }
    if (i < poles.size()) {
      s.a1 = poles[i].first;
      s.a2 = poles[i].second;
    }
  }
  if (!sections.empty()) {
    // The factors have a leading coefficient of 1, so the overall gain goes into one section only.
    sections[0].b0 *= zpk.gain;
    sections[0].b1 *= zpk.gain;
    sections[0].b2 *= zpk.gain;
  }
  return sections;
}

// The analog frequency, at a sampling frequency of 2, that the bilinear transform maps to
// |frequency| Hz at |rate|.
double warped(double frequency, double rate) {
  // A quarter of the rate gives 4 tan(pi/4) = 4, which bilinear sends to z = i, again a quarter
  // turn. At half the rate the tangent diverges.
  return 4.0 * std::tan(G_PI * frequency / rate);
}

}  // namespace

std::vector<Biquad> chebyshev_low_high(ChebyshevType type, bool high_pass, int poles, double ripple,
                                       double cutoff, double rate) {
  Zpk zpk = prototype(type, poles, ripple);
  const double wo = warped(cutoff, rate);
  if (high_pass)
    low_to_high(zpk, wo);
  else
    low_to_low(zpk, wo);
  bilinear(zpk);
  return to_sections(zpk);
}

std::vector<Biquad> chebyshev_band(ChebyshevType type, bool reject, int poles, double ripple,
                                   double lower, double upper, double rate) {
  // The band transformations double the order, so the prototype gets half the poles; an odd count
  // rounds down.
  Zpk zpk = prototype(type, poles / 2, ripple);
  const double w1 = warped(lower, rate);
  const double w2 = warped(upper, rate);
  // The transformation is symmetric about the geometric mean of the warped edges; lower must be
  // below upper for a positive width.
  const double wo = std::sqrt(w1 * w2);
  if (reject)
    low_to_stop(zpk, wo, w2 - w1);
  else
    low_to_band(zpk, wo, w2 - w1);
  bilinear(zpk);
  return to_sections(zpk);
}

}  // namespace pmf::audiofx
