// The mixed-radix transform behind the real FFTs.
#include <pmf/fft/realtransform.h>

#include <cmath>
#include <cstdlib>

namespace pmf::fft {

RealTransform::RealTransform(int length, bool inverse)
    : length_(length),
      inverse_(inverse),
      work_(static_cast<std::size_t>(length)),
      spectrum_(static_cast<std::size_t>(length)) {
  for (int rest = length, p = 2; rest > 1;) {
    if (rest % p == 0) {
      factors_.push_back(p);
      rest /= p;
    } else {
      p = p * p > rest ? rest : p + 1;
    }
  }
  roots_.reserve(static_cast<std::size_t>(length));
  for (int j = 0; j < length; ++j)
    roots_.push_back(std::polar(1.0, -2.0 * G_PI * j / length));
}

// Decimation in time: |n| outputs from the inputs |in|[0], |in|[stride], … by transforming the
// |p| interleaved sub-sequences of the first factor and combining them.
void RealTransform::transform(const std::complex<double> *in, std::complex<double> *out, int n,
                              int stride, std::size_t factor, int sign) {
  if (n == 1) {
    out[0] = in[0];
    return;
  }
  const int p = factors_[factor];
  const int m = n / p;
  for (int q = 0; q < p; ++q)
    transform(in + q * stride, out + q * m, m, stride * p, factor + 1, sign);
  std::complex<double> sums[64];
  std::vector<std::complex<double>> large;
  std::complex<double> *sum = sums;
  if (p > 64) {
    large.resize(static_cast<std::size_t>(p));
    sum = large.data();
  }
  for (int k = 0; k < m; ++k) {
    for (int r = 0; r < p; ++r) {
      std::complex<double> total = 0;
      for (int q = 0; q < p; ++q) {
        // W_n^(q (k + r m)), taken from the roots of the whole length.
        const long exponent = (static_cast<long>(q) * (k + r * m) * stride) % length_;
        const std::complex<double> root = roots_[static_cast<std::size_t>(exponent)];
        total += out[q * m + k] * (sign < 0 ? root : std::conj(root));
      }
      sum[r] = total;
    }
    for (int r = 0; r < p; ++r)
      out[r * m + k] = sum[r];
  }
}

void RealTransform::forward(const double *in, std::complex<double> *out) {
  for (int i = 0; i < length_; ++i)
    work_[static_cast<std::size_t>(i)] = in[i];
  transform(work_.data(), spectrum_.data(), length_, 1, 0, -1);
  for (int k = 0; k <= length_ / 2; ++k)
    out[k] = spectrum_[static_cast<std::size_t>(k)];
}

void RealTransform::backward(const std::complex<double> *in, double *out) {
  const int half = length_ / 2;
  for (int k = 0; k <= half; ++k)
    work_[static_cast<std::size_t>(k)] = in[k];
  for (int k = half + 1; k < length_; ++k)
    work_[static_cast<std::size_t>(k)] = std::conj(in[length_ - k]);
  transform(work_.data(), spectrum_.data(), length_, 1, 0, 1);
  for (int i = 0; i < length_; ++i)
    out[i] = spectrum_[static_cast<std::size_t>(i)].real();
}

double window_factor(PmfFFTWindow window, int i, int length) {
  const double phase = 2.0 * G_PI * i / length;
  switch (window) {
    case PMF_FFT_WINDOW_HAMMING:
      return 0.54 - 0.46 * std::cos(phase);
    case PMF_FFT_WINDOW_HANN:
      return 0.5 - 0.5 * std::cos(phase);
    case PMF_FFT_WINDOW_BARTLETT:
      return 1.0 - std::abs(2.0 * i - (length - 1)) / (length - 1);
    case PMF_FFT_WINDOW_BLACKMAN:
      return 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
    default:
      return 1.0;
  }
}

}  // namespace pmf::fft
