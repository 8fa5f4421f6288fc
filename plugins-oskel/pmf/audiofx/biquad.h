/* A cascade of second-order sections run over interleaved audio in double, one state per
 * channel and section (transposed direct form II). Section i computes
 *
 *     y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
 *
 * and feeds the next. New sections keep the state when their number stays the same.
 *
 * Threads: none of its own; one user at a time (the streaming thread of a filter). */
#pragma once

#include <cstddef>
#include <vector>

namespace pmf::audiofx {

struct Biquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0;
  double a1 = 0.0, a2 = 0.0;
};

class BiquadCascade {
 public:
  void set_sections(std::vector<Biquad> sections);
  const std::vector<Biquad> &sections() const { return sections_; }

  // The number of interleaved channels; a change forgets the state.
  void set_channels(int channels);
  int channels() const { return channels_; }

  // Forgets the state: the next sample filters as if silence came before it.
  void reset();

  // One sample of |channel| through the cascade.
  double step(std::size_t channel, double input);

  // Filters |frames| interleaved frames of |data| in place (float or double).
  template <typename Sample>
  void process(Sample *data, std::size_t frames);

 private:
  struct State {
    double s1 = 0.0, s2 = 0.0;
  };

  std::vector<Biquad> sections_;
  int channels_ = 0;
  // channel * sections + section
  std::vector<State> states_;
};

extern template void BiquadCascade::process<float>(float *, std::size_t);
extern template void BiquadCascade::process<double>(double *, std::size_t);

}  // namespace pmf::audiofx
