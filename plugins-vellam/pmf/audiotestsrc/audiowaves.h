// The test signals, as samples in [-1, 1] at a given rate, continuous from one run of
// samples to the next.
#pragma once

#include "plugins-vellam/pmf/audiotestsrc/pmfaudiotestsrc.h"

#include <array>
#include <cstdint>
#include <random>
#include <span>

namespace pmf::audiotestsrc {

class WaveGenerator {
 public:
  // |seed| starts the noise generator.
  explicit WaveGenerator(std::uint32_t seed);

  // The sample rate; the position stays where it is.
  void set_rate(int rate) { rate_ = rate; }
  // Moves to frame |frame| of the stream: the tones continue as if generated from frame 0 at
  // |freq|.
  void seek(guint64 frame, double freq);
  // The frame the next sample belongs to.
  guint64 position() const { return position_; }

  // Fills |out| with the next samples of |wave| at |freq| Hz, scaled by |volume| (0 to 1).
  void generate(PmfAudioTestSrcWave wave, double freq, double volume, std::span<double> out);

 private:
  double white();  // uniform in [-1, 1]
  double pink();   // 1/f noise in [-1, 1]
  double gaussian();

  int rate_ = 44100;
  guint64 position_ = 0;
  double phase_ = 0.0;  // of the tones, in [0, 2 pi)
  std::mt19937 random_;
  std::array<double, 7> pink_state_{};  // the pinking filter's poles
  double red_ = 0.0;                    // the random walk of red noise
  double last_pink_ = 0.0;              // for the blue difference
  double last_white_ = 0.0;             // for the violet difference
};

}  // namespace pmf::audiotestsrc
