// The recursive filter's difference equation, per channel.
#include "plugins-oskel/pmf/audiofx/iirfilter.h"

#include <algorithm>
#include <utility>

namespace pmf::audiofx {

// Filters interleaved samples in place with a direct difference equation. The coefficient counts
// decide how much history each channel needs, so both set_coefficients and reset size the state
// from a_ and b_. process walks the frames and hands each sample to step with its own channel's
// history, which lasts across blocks until reset or a new channel count.
void IirFilter::set_coefficients(std::vector<double> a, std::vector<double> b) {
  a_ = std::move(a);
  b_ = std::move(b);
  // The state holds its newest samples first, so resizing keeps them.
  for (ChannelState &state : states_) {
    state.x.resize(a_.empty() ? 0 : a_.size() - 1, 0.0);
    state.y.resize(b_.size(), 0.0);
  }
}

void IirFilter::set_channels(int channels) {
  // An unchanged count returns early, so repeating it does not cut off the filter's tail.
  if (channels == channels_)
    return;
  channels_ = channels;
  // The fresh states hold empty vectors; reset gives them the lengths that step indexes.
  states_.assign(static_cast<std::size_t>(std::max(channels, 0)), {});
  reset();
}

void IirFilter::reset() {
  for (ChannelState &state : states_) {
    state.x.assign(a_.empty() ? 0 : a_.size() - 1, 0.0);
    state.y.assign(b_.size(), 0.0);
  }
}

// With a = [0.5] and b = [0.5], inputs 1, 1 from silence give 0.5, then 0.5 + 0.5 * 0.5 = 0.75.
double IirFilter::step(ChannelState &state, double input) const {
  double output = a_.empty() ? 0.0 : a_[0] * input;
  for (std::size_t i = 1; i < a_.size(); ++i)
    output += a_[i] * state.x[i - 1];
  for (std::size_t j = 0; j < b_.size(); ++j)
    output += b_[j] * state.y[j];
  if (!state.x.empty()) {
    // The ranges overlap, so the copy runs from the end; the oldest sample drops out and slot 0
    // becomes free.
    std::copy_backward(state.x.begin(), state.x.end() - 1, state.x.end());
    state.x[0] = input;
  }
  if (!state.y.empty()) {
    std::copy_backward(state.y.begin(), state.y.end() - 1, state.y.end());
    state.y[0] = output;
  }
  return output;
}

template <typename Sample>
void IirFilter::process(Sample *data, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(channels_);
  for (std::size_t n = 0; n < frames; ++n)
    for (std::size_t c = 0; c < channels; ++c) {
      Sample &sample = data[n * channels + c];
      sample = static_cast<Sample>(step(states_[c], static_cast<double>(sample)));
    }
}

template void IirFilter::process<float>(float *, std::size_t);
template void IirFilter::process<double>(double *, std::size_t);

}  // namespace pmf::audiofx
