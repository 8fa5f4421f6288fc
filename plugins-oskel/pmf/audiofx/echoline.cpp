// The echo's delay line.
#include "plugins-oskel/pmf/audiofx/echoline.h"

#include <algorithm>

namespace pmf::audiofx {

// Runs the echo as a ring of past frames held in double. configure must come first: it sizes the
// ring and silences it through reset. process then reads the frame that lies delay steps back,
// mixes it into the output and stores the input plus feedback for later reads. The ring and its
// write position persist between calls, so echoes carry over from block to block.
void EchoLine::configure(std::size_t frames, int channels) {
  frames_ = std::max<std::size_t>(frames, 1);
  channels_ = static_cast<std::size_t>(std::max(channels, 0));
  reset();
}

void EchoLine::reset() {
  line_.assign(frames_ * channels_, 0.0);
  position_ = 0;
}

template <typename Sample>
void EchoLine::process(Sample *data, std::size_t count, std::size_t delay, double intensity,
                       double feedback) {
  delay = std::clamp<std::size_t>(delay, 1, frames_);
  for (std::size_t n = 0; n < count; ++n) {
    // Adding frames_ first keeps the unsigned subtraction from wrapping: with 4 frames, position 1
    // and delay 3, the read index is (1 + 4 - 3) % 4 = 2.
    const std::size_t read = (position_ + frames_ - delay) % frames_;
    for (std::size_t c = 0; c < channels_; ++c) {
      Sample &sample = data[n * channels_ + c];
      const double x = static_cast<double>(sample);
      // At the full delay, read equals position_, so the old value must be fetched before the
      // store below replaces it.
      const double delayed = line_[read * channels_ + c];
      line_[position_ * channels_ + c] = x + feedback * delayed;
      sample = static_cast<Sample>(x + intensity * delayed);
    }
    position_ = (position_ + 1) % frames_;
  }
}

template void EchoLine::process<float>(float *, std::size_t, std::size_t, double, double);
template void EchoLine::process<double>(double *, std::size_t, std::size_t, double, double);

}  // namespace pmf::audiofx
