// Mono and stereo panning.
#include "plugins-oskel/pmf/audiofx/panorama.h"

#include <algorithm>
#include <cmath>

namespace pmf::audiofx {

namespace {

// Pans by reducing each case to a 2x2 gain matrix, picked once per call by gains_for. The shared
// pan loop applies it in double to each frame, and the store function passed by pan_s16 or pan_f32
// converts the results to the output type.
struct Gains {
  // out L = ll * l + rl * r, out R = lr * l + rr * r (mono: l is the sample, r unused).
  double ll, rl, lr, rr;
};

// At 0.5, stereo gives L = 0.5 l and R = 0.5 l + r. Position 0 falls to the last case, which is
// the identity.
Gains gains_for(int in_channels, double position) {
  if (in_channels == 1)
    return {(1.0 - position) / 2.0, 0.0, (1.0 + position) / 2.0, 0.0};
  if (position > 0.0)
    return {1.0 - position, 0.0, position, 1.0};
  return {1.0, -position, 0.0, 1.0 + position};
}

// Stereo sums can exceed 16 bits: l = r = 30000 at position 1 gives R = 60000, stored as 32767.
gint16 to_s16(double value) {
  return static_cast<gint16>(std::clamp(std::lrint(value), -32768L, 32767L));
}

template <typename Sample, typename Store>
void pan(const Sample *in, Sample *out, std::size_t frames, int in_channels, double position,
         Store store) {
  const Gains g = gains_for(in_channels, position);
  for (std::size_t n = 0; n < frames; ++n) {
    // Both inputs are read before either output is written, so stereo may run in place; mono may
    // not, as the output overtakes the input.
    const double l = in[n * static_cast<std::size_t>(in_channels)];
    const double r = in_channels == 2 ? static_cast<double>(in[n * 2 + 1]) : 0.0;
    out[n * 2] = store(g.ll * l + g.rl * r);
    out[n * 2 + 1] = store(g.lr * l + g.rr * r);
  }
}

}  // namespace

void pan_s16(const gint16 *in, gint16 *out, std::size_t frames, int in_channels, double position) {
  pan(in, out, frames, in_channels, position, to_s16);
}

void pan_f32(const float *in, float *out, std::size_t frames, int in_channels, double position) {
  pan(in, out, frames, in_channels, position,
      [](double value) { return static_cast<float>(value); });
}

}  // namespace pmf::audiofx
