/* Convolution of interleaved audio with a finite impulse response, one history per channel,
 * so that consecutive blocks of a stream convolve as one signal. The kernel can change between
 * blocks; the input history is kept across the change. Short kernels convolve directly; from
 * kFftKernelLength taps on, blocks go through the FFT by overlap-save (same result up to
 * rounding), at the FFT length that costs least for the length of the blocks.
 *
 * Threads: none of its own; one user at a time (the streaming thread of a filter). */
#pragma once

#include <pmf/fft/pmffft.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace pmf::audiofx {

class Convolver {
 public:
  // The kernel length from which blocks are convolved through the FFT.
  static constexpr std::size_t kFftKernelLength = 64;

  // A new kernel (h[0] weighs the newest sample); an empty kernel gives silence. The history
  // of each channel keeps its newest samples.
  void set_kernel(std::vector<double> kernel);
  const std::vector<double> &kernel() const { return kernel_; }

  // The number of interleaved channels; a change forgets the history.
  void set_channels(int channels);
  int channels() const { return channels_; }

  // Forgets the history: the next block convolves as if silence came before it.
  void reset();

  // y[n] = sum over k of h[k] * x[n - k], for |frames| interleaved frames of |in| into |out|
  // (which may be |in|). Samples are float or double.
  template <typename Sample>
  void process(const Sample *in, Sample *out, std::size_t frames);

 private:
  struct ForwardDeleter {
    void operator()(PmfFFTF64 *fft) const { pmf_fft_f64_free(fft); }
  };

  // Drops the transforms of the previous kernel.
  void drop_fft();
  // Makes the transforms and the kernel's spectrum at the cheapest length for blocks of
  // |frames| frames (1 or more), unless those of the last block fit.
  void fit_fft(std::size_t frames);
  // y[n] for the |frames| newest samples of |work| (history first) into |result|.
  void convolve_direct(const std::vector<double> &work, std::size_t frames,
                       std::vector<double> &result) const;
  void convolve_fft(const std::vector<double> &work, std::size_t frames,
                    std::vector<double> &result);

  std::vector<double> kernel_;
  // The overlap-save transforms (none for a short kernel), their length, the block length they
  // were chosen for, the kernel's spectrum at that length and the scratch of one segment.
  std::unique_ptr<PmfFFTF64, ForwardDeleter> forward_;
  std::unique_ptr<PmfFFTF64, ForwardDeleter> inverse_;
  std::size_t fft_length_ = 0;
  std::size_t fft_frames_ = 0;
  std::vector<PmfFFTF64Complex> kernel_spectrum_;
  std::vector<PmfFFTF64Complex> spectrum_;
  std::vector<double> segment_;
  int channels_ = 0;
  // Per channel the kernel length minus one newest input samples, oldest first.
  std::vector<std::vector<double>> history_;
  // Scratch of one block: history then the block's samples, and the block's output.
  std::vector<double> work_;
  std::vector<double> result_;
};

extern template void Convolver::process<float>(const float *, float *, std::size_t);
extern template void Convolver::process<double>(const double *, double *, std::size_t);

}  // namespace pmf::audiofx
