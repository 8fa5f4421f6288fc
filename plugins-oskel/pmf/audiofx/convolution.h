/* Convolution of interleaved audio with a finite impulse response, one history per channel,
 * so that consecutive blocks of a stream convolve as one signal. The kernel can change between
 * blocks; the input history is kept across the change.
 *
 * Threads: none of its own; one user at a time (the streaming thread of a filter). */
#pragma once

#include <cstddef>
#include <vector>

namespace pmf::audiofx {

class Convolver {
 public:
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
  void convolve_channel(std::vector<double> &history, std::vector<double> &work, std::size_t frames,
                        std::vector<double> &result) const;

  std::vector<double> kernel_;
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
