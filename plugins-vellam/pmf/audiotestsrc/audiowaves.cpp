// The test signals.
//
// Tones follow one phase: sine; square (+1 for the first half period, -1 for the second);
// saw (rising from 0 to 1 over the first half period, from -1 to 0 over the second);
// triangle (0 to 1 to -1 to 0); the sine read from a table of 1024 steps; ticks (one period
// of the sine at the start of every second, silence for the rest of it). Noises: uniform
// white; pink (white through a 1/f filter); gaussian (standard deviation one half); red (a
// random walk, reflected at the ends); blue and violet (differences of successive pink and
// white samples). Every signal is scaled by the volume.

#include "plugins-vellam/pmf/audiotestsrc/audiowaves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pmf::audiotestsrc {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::size_t kTableSize = 1024;

const std::array<double, kTableSize> &sine_table() {
  static const std::array<double, kTableSize> table = [] {
    std::array<double, kTableSize> t{};
    for (std::size_t i = 0; i < kTableSize; ++i)
      t[i] = std::sin(kTwoPi * static_cast<double>(i) / kTableSize);
    return t;
  }();
  return table;
}

double tone(PmfAudioTestSrcWave wave, double phase) {
  constexpr double kPi = std::numbers::pi;
  switch (wave) {
    case PMF_AUDIO_TEST_SRC_WAVE_SQUARE:
      return phase < kPi ? 1.0 : -1.0;
    case PMF_AUDIO_TEST_SRC_WAVE_SAW:
      return phase < kPi ? phase / kPi : phase / kPi - 2.0;
    case PMF_AUDIO_TEST_SRC_WAVE_TRIANGLE:
      if (phase < kPi / 2.0)
        return phase / (kPi / 2.0);
      if (phase < 3.0 * kPi / 2.0)
        return 1.0 - (phase - kPi / 2.0) / (kPi / 2.0);
      return (phase - kTwoPi) / (kPi / 2.0);
    case PMF_AUDIO_TEST_SRC_WAVE_SINE_TAB:
      return sine_table()[static_cast<std::size_t>(phase / kTwoPi * kTableSize) % kTableSize];
    default:
      return std::sin(phase);
  }
}

}  // namespace

WaveGenerator::WaveGenerator(std::uint32_t seed) : random_(seed) {}

void WaveGenerator::seek(guint64 frame, double freq) {
  position_ = frame;
  phase_ = std::fmod(kTwoPi * freq * static_cast<double>(frame) / rate_, kTwoPi);
}

double WaveGenerator::white() {
  return std::uniform_real_distribution<double>(-1.0, 1.0)(random_);
}

// Paul Kellet's filter: seven poles spread over the audible range.
double WaveGenerator::pink() {
  const double w = white();
  auto &b = pink_state_;
  b[0] = 0.99886 * b[0] + w * 0.0555179;
  b[1] = 0.99332 * b[1] + w * 0.0750759;
  b[2] = 0.96900 * b[2] + w * 0.1538520;
  b[3] = 0.86650 * b[3] + w * 0.3104856;
  b[4] = 0.55000 * b[4] + w * 0.5329522;
  b[5] = -0.7616 * b[5] - w * 0.0168980;
  const double sum = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
  b[6] = w * 0.115926;
  // The filter's gain is about 9 at low frequencies.
  return std::clamp(sum * 0.11, -1.0, 1.0);
}

double WaveGenerator::gaussian() {
  return std::clamp(std::normal_distribution<double>(0.0, 0.5)(random_), -1.0, 1.0);
}

void WaveGenerator::generate(PmfAudioTestSrcWave wave, double freq, double volume,
                             std::span<double> out) {
  const double step = kTwoPi * freq / rate_;
  for (double &sample : out) {
    double value = 0.0;
    switch (wave) {
      case PMF_AUDIO_TEST_SRC_WAVE_SILENCE:
        break;
      case PMF_AUDIO_TEST_SRC_WAVE_WHITE_NOISE:
        value = white();
        break;
      case PMF_AUDIO_TEST_SRC_WAVE_PINK_NOISE:
        value = pink();
        break;
      case PMF_AUDIO_TEST_SRC_WAVE_GAUSSIAN_WHITE_NOISE:
        value = gaussian();
        break;
      case PMF_AUDIO_TEST_SRC_WAVE_RED_NOISE:
        red_ += white() / 16.0;
        if (red_ > 1.0)
          red_ = 2.0 - red_;
        else if (red_ < -1.0)
          red_ = -2.0 - red_;
        value = red_;
        break;
      case PMF_AUDIO_TEST_SRC_WAVE_BLUE_NOISE: {
        const double p = pink();
        value = (p - last_pink_) / 2.0;
        last_pink_ = p;
        break;
      }
      case PMF_AUDIO_TEST_SRC_WAVE_VIOLET_NOISE: {
        const double w = white();
        value = (w - last_white_) / 2.0;
        last_white_ = w;
        break;
      }
      case PMF_AUDIO_TEST_SRC_WAVE_TICKS: {
        const double in_second = static_cast<double>(position_ % static_cast<guint64>(rate_));
        if (freq > 0.0 && in_second < rate_ / freq)
          value = std::sin(kTwoPi * freq * in_second / rate_);
        break;
      }
      default:
        value = tone(wave, phase_);
        break;
    }
    sample = value * volume;
    phase_ += step;
    if (phase_ >= kTwoPi)
      phase_ = std::fmod(phase_, kTwoPi);
    ++position_;
  }
}

}  // namespace pmf::audiotestsrc
