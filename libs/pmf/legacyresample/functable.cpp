/*
 * Tabulates a function with its derivative at evenly spaced points and interpolates between them,
 * so that filter sums need not call the function for each tap. Length, offset and multiplier must
 * be set before functable_calculate, which sizes the arrays from them;
 * functable_calculate_multiply can then apply a window to the table. After that the evaluation and
 * FIR functions find the interval of x and blend its two end points.
 */
#include <pmf/legacyresample/functable.h>

#include <cmath>

#include <pmf/legacyresample/resample_debug.h>

namespace {

/* Position of x in the table: the interval index and the fraction inside it. Reads stay inside
 * the table: the upper end point falls in the last interval with fraction 1. */
bool locate(const Functable *t, double x, int *i, double *frac) {
  // With offset -4, multiplier 0.5 and length 16, x = -3.25 gives u = 1.5: interval 1, fraction
  // 0.5. x = 4 gives u = 16, which is moved to interval 15 with fraction 1.
  double u = (x - t->offset) * t->inv_multiplier;
  if (u < 0.0 || u > t->length || t->length <= 0) {
    PMF_CAT_DEBUG(libaudioresample_debug, "x out of range %g", x);
    return false;
  }
  int index = static_cast<int>(std::floor(u));
  if (index >= t->length)
    index = t->length - 1;
  *i = index;
  *frac = u - index;
  return true;
}

// Weights for the values (w) and slopes (d) at the two ends of an interval.
struct HermiteWeights {
  double w0, w1, d0, d1;
};

// Cubic Hermite blending. Slopes are stored per unit of x, so the multiplier scales them to one
// interval. At fraction 0.5 the values weigh 0.5 each and the slopes plus and minus 0.125 times
// the multiplier.
HermiteWeights hermite(const Functable *t, double frac) {
  double f = (3.0 - 2.0 * frac) * frac * frac;
  return {1.0 - f, f, (frac - 2.0 * frac * frac + frac * frac * frac) * t->multiplier,
          (frac * frac * frac - frac * frac) * t->multiplier};
}

double hermite_at(const Functable *t, const HermiteWeights &w, int i) {
  return w.w0 * t->fx[i] + w.w1 * t->fx[i + 1] + w.d0 * t->dfx[i] + w.d1 * t->dfx[i + 1];
}

/* Calls visit(k, weight) for the taps k = 0 .. len-1 at table points i + k × stride, all with
 * the fractional position of x; taps past the table's ends are left out. */
template <typename Visit>
void for_each_weight(const Functable *t, int stride, int len, double x, Visit visit) {
  int i;
  double frac;
  if (len <= 0 || !locate(t, x, &i, &frac))
    return;
  // The stride is a whole number of points, so one set of weights serves every tap.
  HermiteWeights w = hermite(t, frac);
  for (int k = 0; k < len; k++) {
    int point = i + k * stride;
    // hermite_at also reads point + 1, so the last usable point is length - 1.
    if (point < 0 || point >= t->length)
      break;
    visit(k, hermite_at(t, w, point));
  }
}

}  // namespace

Functable *functable_new(void) {
  return g_new0(Functable, 1);
}

void functable_free(Functable *t) {
  g_free(t->fx);
  g_free(t->dfx);
  g_free(t);
}

void functable_set_length(Functable *t, int length) {
  t->length = length;
}

void functable_set_offset(Functable *t, double offset) {
  t->offset = offset;
}

void functable_set_multiplier(Functable *t, double multiplier) {
  t->multiplier = multiplier;
}

void functable_calculate(Functable *t, FunctableFunc func, void *closure) {
  g_free(t->fx);
  g_free(t->dfx);
  t->fx = nullptr;
  t->dfx = nullptr;
  if (t->length < 0)
    return;
  // One more point than intervals, as each interval needs both ends.
  t->fx = g_new(double, t->length + 1);
  t->dfx = g_new(double, t->length + 1);
  t->inv_multiplier = 1.0 / t->multiplier;
  for (int i = 0; i <= t->length; i++)
    func(&t->fx[i], &t->dfx[i], closure, t->offset + i * t->multiplier);
}

void functable_calculate_multiply(Functable *t, FunctableFunc func, void *closure) {
  if (t->fx == nullptr)
    return;
  for (int i = 0; i <= t->length; i++) {
    double g, dg;
    func(&g, &dg, closure, t->offset + i * t->multiplier);
    // The old value is saved because the product rule needs it after fx is overwritten. Value 2
    // with slope 3 times value 4 with slope 5 gives value 8 and slope 2 × 5 + 3 × 4 = 22.
    double f = t->fx[i];
    t->fx[i] = f * g;
    t->dfx[i] = f * dg + t->dfx[i] * g;
  }
}

double functable_evaluate(Functable *t, double x) {
  int i;
  double frac;
  if (!locate(t, x, &i, &frac))
    return 0.0;
  return hermite_at(t, hermite(t, frac), i);
}

// Filters both channels of interleaved pairs in one pass. An x outside the table leaves both sums
// at 0.
void functable_fir2(Functable *t, double *sum0, double *sum1, int stride, const double *data,
                    int len, double x) {
  double s0 = 0.0, s1 = 0.0;
  for_each_weight(t, stride, len, x, [&](int k, double v) {
    s0 += v * data[2 * k];
    s1 += v * data[2 * k + 1];
  });
  *sum0 = s0;
  *sum1 = s1;
}

double functable_fir(Functable *t, int stride, const double *data, int len, double x) {
  double sum = 0.0;
  // Steps over pairs, reading the first sample of each.
  for_each_weight(t, stride, len, x, [&](int k, double v) { sum += v * data[2 * k]; });
  return sum;
}

void functable_func_sinc(double *fx, double *dfx, void *, double x) {
  // The limit at 0, where the formula would divide 0 by 0.
  if (x == 0.0) {
    *fx = 1.0;
    *dfx = 0.0;
    return;
  }
  *fx = std::sin(x) / x;
  *dfx = (std::cos(x) - std::sin(x) / x) / x;
}

void functable_func_boxcar(double *fx, double *dfx, void *closure, double x) {
  // closure points to the half-width; the edges themselves give 0.
  double width = *static_cast<double *>(closure);
  *fx = (x < width && x > -width) ? 1.0 : 0.0;
  *dfx = 0.0;
}

void functable_func_hanning(double *fx, double *dfx, void *closure, double x) {
  double width = *static_cast<double *>(closure);
  if (x < width && x > -width) {
    // The window is (1 - r²)², and dfx is its derivative by x. At half the width, r = 0.5 gives
    // 0.5625 and a slope of -1.5 / width.
    double r = x / width;
    *fx = (1.0 - r * r) * (1.0 - r * r);
    *dfx = -4.0 * r * (1.0 - r * r) / width;
  } else {
    *fx = 0.0;
    *dfx = 0.0;
  }
}
