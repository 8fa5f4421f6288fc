// The second-order section cascade.
#include "plugins-oskel/pmf/audiofx/biquad.h"

#include <algorithm>
#include <utility>

namespace pmf::audiofx {

// Runs interleaved samples in place through sections in series, with each channel's states stored
// side by side, one per section. set_sections and set_channels go through reset to keep the state
// array at channels times sections entries, and step indexes it without a bounds check.
void BiquadCascade::set_sections(std::vector<Biquad> sections) {
  const bool same_shape = sections.size() == sections_.size();
  sections_ = std::move(sections);
  // A different count changes the stride of the state array, so it must be rebuilt; an equal count
  // lets coefficients change mid-stream without a restart.
  if (!same_shape)
    reset();
}

void BiquadCascade::set_channels(int channels) {
  if (channels == channels_)
    return;
  channels_ = std::max(channels, 0);
  reset();
}

void BiquadCascade::reset() {
  states_.assign(static_cast<std::size_t>(channels_) * sections_.size(), State{});
}

double BiquadCascade::step(std::size_t channel, double input) {
  State *state = states_.data() + channel * sections_.size();
  double x = input;
  for (const Biquad &s : sections_) {
    const double y = s.b0 * x + state->s1;
    // This reads the s2 of the previous sample, so it has to come before the update of s2.
    state->s1 = s.b1 * x - s.a1 * y + state->s2;
    state->s2 = s.b2 * x - s.a2 * y;
    x = y;
    ++state;
  }
  return x;
}

template <typename Sample>
void BiquadCascade::process(Sample *data, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(channels_);
  for (std::size_t n = 0; n < frames; ++n)
    for (std::size_t c = 0; c < channels; ++c) {
      Sample &sample = data[n * channels + c];
      sample = static_cast<Sample>(step(c, static_cast<double>(sample)));
    }
}

template void BiquadCascade::process<float>(float *, std::size_t);
template void BiquadCascade::process<double>(double *, std::size_t);

}  // namespace pmf::audiofx
