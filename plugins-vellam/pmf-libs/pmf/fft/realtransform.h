// The transform behind every sample type: a mixed-radix complex FFT in double precision over
// the whole length, used for real input and Hermitian output.
#pragma once

#include <pmf/fft/pmffft.h>

#include <complex>
#include <vector>

namespace pmf::fft {

class RealTransform {
 public:
  // |length| is even and 2 or more.
  RealTransform(int length, bool inverse);

  int length() const { return length_; }
  bool inverse() const { return inverse_; }
  // |length| samples to |length| / 2 + 1 bins, unscaled.
  void forward(const double *in, std::complex<double> *out);
  // |length| / 2 + 1 bins to |length| samples, unscaled.
  void backward(const std::complex<double> *in, double *out);

 private:
  void transform(const std::complex<double> *in, std::complex<double> *out, int n, int stride,
                 std::size_t factor, int sign);

  int length_;
  bool inverse_;
  std::vector<int> factors_;                 // prime factors of the length, smallest first
  std::vector<std::complex<double>> roots_;  // e^(-2πij / length)
  std::vector<std::complex<double>> work_;   // the complex input and output
  std::vector<std::complex<double>> spectrum_;
};

// The factor of |window| at sample |i| of |length|.
double window_factor(PmfFFTWindow window, int i, int length);

}  // namespace pmf::fft
