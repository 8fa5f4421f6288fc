// Fast Fourier transforms of the four sample types, and the lengths for which they are fast.

#include <pmf/fft/pmffft.h>

#include <pmf/fft/realtransform.h>

#include <cmath>
#include <complex>
#include <limits>
#include <type_traits>

namespace {

// The smallest number not below |n| (1 or more) without a prime factor other than 2, 3
// and 5.
gint64 next_fast_size(gint64 n) {
  // The search ends because a power of two lies at or above every n, and 1 returns at once. For 7
  // the divisions leave 7, so it moves on to 8, which divides down to 1 and is returned; 11
  // likewise gives 12.
  for (;; ++n) {
    gint64 m = n;
    while (m % 2 == 0)
      m /= 2;
    while (m % 3 == 0)
      m /= 3;
    while (m % 5 == 0)
      m /= 5;
    // The remainder is 1 only when 2, 3 and 5 were the sole prime factors; anything larger sends
    // the loop to the next number.
    if (m <= 1)
      return n;
  }
}

// |value| as a Sample: integers rounded and clipped, floats as they are.
template <typename Sample>
Sample to_sample(double value) {
  if constexpr (std::is_integral_v<Sample>) {
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const double rounded = std::round(value);
    // The limits are compared as doubles before the cast, because converting a double outside the
    // integer's range is undefined. As gint16, 40000.0 becomes 32767 and -40000.0 becomes -32768.
    if (rounded <= static_cast<double>(std::numeric_limits<Sample>::min()))
      return std::numeric_limits<Sample>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<Sample>::max()))
      return std::numeric_limits<Sample>::max();
    return static_cast<Sample>(rounded);
  } else {
    return static_cast<Sample>(value);
  }
}

// One transform of a sample type and its complex bins.
template <typename Sample, typename Complex>
struct Typed {
  Typed(int length, bool inverse) : transform(length, inverse) {}

  // Works through the transform's own buffers, so the caller's arrays need no FFTW alignment and
  // the input stays unchanged.
  void fft(const Sample *in, Complex *out) {
    double *samples = transform.samples();
    for (int i = 0; i < transform.length(); ++i)
      samples[i] = in[i];
    transform.execute();
    const std::complex<double> *bins = transform.bins();
    // Integer bins are scaled down by the length to stay in range.
    const double scale = std::is_integral_v<Sample> ? 1.0 / transform.length() : 1.0;
    // The upper bound is included: a length of 8 writes out[0] to out[4]. Eight gint16 samples of
    // 1000 sum to 8000 in bin 0, which the scale of 1/8 brings back to 1000.
    for (int k = 0; k <= transform.length() / 2; ++k) {
      out[k].r = to_sample<Sample>(bins[k].real() * scale);
      out[k].i = to_sample<Sample>(bins[k].imag() * scale);
    }
  }
  // The bins are loaded afresh on each call, since running the inverse transform may destroy them.
  void inverse_fft(const Complex *in, Sample *out) {
    std::complex<double> *bins = transform.bins();
    for (int k = 0; k <= transform.length() / 2; ++k)
      bins[k] = {static_cast<double>(in[k].r), static_cast<double>(in[k].i)};
    transform.execute();
    const double *samples = transform.samples();
    for (int i = 0; i < transform.length(); ++i)
      out[i] = to_sample<Sample>(samples[i]);
  }
  // Uses only the length, not the buffers, so it works on forward and inverse objects alike. With
  // a Hann window of length 8, a sample of 1000 becomes 0 at i = 0, 500 at i = 2 and stays 1000 at
  // i = 4.
  void window(Sample *data, PmfFFTWindow window) {
    for (int i = 0; i < transform.length(); ++i)
      data[i] = to_sample<Sample>(data[i] * pmf::fft::window_factor(window, i, transform.length()));
  }

  pmf::fft::RealTransform transform;
};

}  // namespace

// A struct of its own rather than an alias, because the C header declares this tag as an opaque
// type.
struct _PmfFFTS16 : Typed<gint16, PmfFFTS16Complex> {
  using Typed::Typed;
};
struct _PmfFFTS32 : Typed<gint32, PmfFFTS32Complex> {
  using Typed::Typed;
};
struct _PmfFFTF32 : Typed<gfloat, PmfFFTF32Complex> {
  using Typed::Typed;
};
struct _PmfFFTF64 : Typed<gdouble, PmfFFTF64Complex> {
  using Typed::Typed;
};

// The direction is fixed at creation, so calling the transform function of the other direction
// logs a critical and leaves the output untouched. Freeing NULL does nothing.
#define PMF_FFT_DEFINE(Type, prefix, Sample, Complex)                                \
  Type *prefix##_new(gint len, gboolean inverse) {                                   \
    g_return_val_if_fail(len >= 2 && len % 2 == 0, nullptr);                         \
    return new Type(len, inverse);                                                   \
  }                                                                                  \
  void prefix##_fft(Type *self, const Sample *timedata, Complex *freqdata) {         \
    g_return_if_fail(self && !self->transform.inverse() && timedata && freqdata);    \
    self->fft(timedata, freqdata);                                                   \
  }                                                                                  \
  void prefix##_inverse_fft(Type *self, const Complex *freqdata, Sample *timedata) { \
    g_return_if_fail(self && self->transform.inverse() && timedata && freqdata);     \
    self->inverse_fft(freqdata, timedata);                                           \
  }                                                                                  \
  void prefix##_window(Type *self, Sample *timedata, PmfFFTWindow window) {          \
    g_return_if_fail(self &&timedata);                                               \
    self->window(timedata, window);                                                  \
  }                                                                                  \
  void prefix##_free(Type *self) {                                                   \
    delete self;                                                                     \
  }

// Each prefix must give the names declared in the header, from which these definitions take their
// C linkage.
PMF_FFT_DEFINE(PmfFFTS16, pmf_fft_s16, gint16, PmfFFTS16Complex)
PMF_FFT_DEFINE(PmfFFTS32, pmf_fft_s32, gint32, PmfFFTS32Complex)
PMF_FFT_DEFINE(PmfFFTF32, pmf_fft_f32, gfloat, PmfFFTF32Complex)
PMF_FFT_DEFINE(PmfFFTF64, pmf_fft_f64, gdouble, PmfFFTF64Complex)

gint pmf_fft_next_fast_length(gint n) {
  // The real transform works on half the length, as complex numbers.
  g_return_val_if_fail(n >= 1, 0);
  // Rounds odd lengths up: 7 gives a half of 4 and a result of 8, while 14 gives 7, raised to 8,
  // and a result of 16. The 64-bit sum keeps n + 1 from overflowing.
  gint64 half = (static_cast<gint64>(n) + 1) / 2;
  gint64 length = 2 * next_fast_size(half);
  // G_MAXINT itself fails here: its half is 2^30, already fast, and twice that is one more than a
  // gint holds.
  g_return_val_if_fail(length <= G_MAXINT, 0);
  return static_cast<gint>(length);
}
