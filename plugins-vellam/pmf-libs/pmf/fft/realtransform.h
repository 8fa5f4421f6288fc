// The transform behind every sample type: FFTW's real-to-complex and complex-to-real
// transforms in double precision, over plans made once per length and direction.
#pragma once

#include <pmf/fft/pmffft.h>

#include <fftw3.h>

#include <complex>
#include <memory>

namespace pmf::fft {

class RealTransform {
 public:
  // |length| is even and 2 or more.
  RealTransform(int length, bool inverse);

  int length() const { return length_; }
  bool inverse() const { return inverse_; }
  // The |length| samples and |length| / 2 + 1 bins the transform reads and writes: a forward
  // transform turns samples() into bins(), an inverse one bins() into samples() (and leaves
  // bins() undefined), both unscaled.
  double *samples() { return samples_.get(); }
  std::complex<double> *bins() { return reinterpret_cast<std::complex<double> *>(bins_.get()); }
  void execute();

 private:
  struct FftwDeleter {
    void operator()(void *memory) const { fftw_free(memory); }
  };

  int length_;
  bool inverse_;
  // Aligned as FFTW allocates, like the arrays the shared plan was made with.
  std::unique_ptr<double[], FftwDeleter> samples_;
  std::unique_ptr<fftw_complex[], FftwDeleter> bins_;
  fftw_plan plan_;  // shared, kept for the process's life
};

// The factor of |window| at sample |i| of |length|.
double window_factor(PmfFFTWindow window, int i, int length);

}  // namespace pmf::fft
