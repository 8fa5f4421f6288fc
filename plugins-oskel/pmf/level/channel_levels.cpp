// Levels of the channels of interleaved audio.
#include "plugins-oskel/pmf/level/channel_levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pmf::level {
namespace {

// Accumulates squares and absolute peaks frame by frame, then turns them into dB when the interval
// is finished. The sums and peaks restart with each interval, while the held peak and its age
// carry over, so the decay spans intervals.
constexpr PmfClockTime kPeakHold = 300 * PMF_MSECOND;
constexpr double kFallPerSecond = 20.0;

// Takes a ratio of powers, hence the factor 10: 0.25 gives about -6 dB. Zero, as from silence,
// gives minus infinity.
double to_db(double power_ratio) {
  return power_ratio > 0 ? 10.0 * std::log10(power_ratio)
                         : -std::numeric_limits<double>::infinity();
}

}  // namespace

ChannelLevels::ChannelLevels(int channels)
    : sum_of_squares_(static_cast<std::size_t>(channels), 0.0),
      peak_(static_cast<std::size_t>(channels), 0.0),
      held_(static_cast<std::size_t>(channels), -std::numeric_limits<double>::infinity()),
      held_for_(static_cast<std::size_t>(channels), 0) {}

void ChannelLevels::add(const double *frame) {
  for (std::size_t c = 0; c < peak_.size(); ++c) {
    sum_of_squares_[c] += frame[c] * frame[c];
    peak_[c] = std::max(peak_[c], std::fabs(frame[c]));
  }
  ++frames_;
}

Levels ChannelLevels::finish(PmfClockTime duration) {
  Levels levels;
  for (std::size_t c = 0; c < peak_.size(); ++c) {
    const double rms = frames_ ? to_db(sum_of_squares_[c] / static_cast<double>(frames_))
                               : -std::numeric_limits<double>::infinity();
    const double peak = to_db(peak_[c] * peak_[c]);
    // The held peak ages by this interval; past the hold it falls.
    held_for_[c] += duration;
    double decay = held_[c];
    // The fall is worked out from the unchanged held value and its whole age: held at -6 dB, it
    // reads -8 after 400 ms and -10 after 500 ms.
    if (held_for_[c] > kPeakHold)
      decay -= kFallPerSecond * static_cast<double>(held_for_[c] - kPeakHold) / PMF_SECOND;
    if (decay <= peak) {
      held_[c] = decay = peak;
      held_for_[c] = 0;
    }
    levels.rms.push_back(rms);
    levels.peak.push_back(peak);
    levels.decay.push_back(decay);
    sum_of_squares_[c] = 0;
    peak_[c] = 0;
  }
  frames_ = 0;
  return levels;
}

}  // namespace pmf::level
