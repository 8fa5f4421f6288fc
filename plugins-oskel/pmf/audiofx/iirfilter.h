/* A recursive filter of interleaved audio:
 *
 *     y[n] = sum over i >= 0 of a[i] * x[n - i]  +  sum over j >= 0 of b[j] * y[n - 1 - j]
 *
 * so a = [1 - x], b = [x] is a one-pole low-pass. State is kept in double per channel and
 * across blocks; new coefficients keep the newest state.
 *
 * Threads: none of its own; one user at a time (the streaming thread of a filter). */
#pragma once

#include <cstddef>
#include <vector>

namespace pmf::audiofx {

class IirFilter {
 public:
  // New coefficients; the state of each channel keeps its newest samples.
  void set_coefficients(std::vector<double> a, std::vector<double> b);
  const std::vector<double> &a() const { return a_; }
  const std::vector<double> &b() const { return b_; }

  // The number of interleaved channels; a change forgets the state.
  void set_channels(int channels);
  int channels() const { return channels_; }

  // Forgets the state: the next block filters as if silence came before it.
  void reset();

  // Filters |frames| interleaved frames of |data| in place. Samples are float or double.
  template <typename Sample>
  void process(Sample *data, std::size_t frames);

 private:
  struct ChannelState {
    std::vector<double> x;  // x[n - 1 - i] at i, newest first
    std::vector<double> y;  // y[n - 1 - j] at j, newest first
  };

  double step(ChannelState &state, double input) const;

  std::vector<double> a_;
  std::vector<double> b_;
  int channels_ = 0;
  std::vector<ChannelState> states_;
};

extern template void IirFilter::process<float>(float *, std::size_t);
extern template void IirFilter::process<double>(double *, std::size_t);

}  // namespace pmf::audiofx
