// Levels of the channels of interleaved audio over an interval: RMS and peak in dB where full
// scale is 0, and a decaying peak that holds for 0.3 s and then falls by 20 dB per second,
// never below the current peak.
#pragma once

#include <pmf/pmf.h>

#include <vector>

namespace pmf::level {

struct Levels {
  std::vector<double> rms, peak, decay;  // dB, one per channel
};

class ChannelLevels {
 public:
  explicit ChannelLevels(int channels);

  int channels() const { return static_cast<int>(sum_of_squares_.size()); }
  // Adds one frame (a sample, full scale 1, per channel).
  void add(const double *frame);
  // The levels of the interval, which lasted |duration|; starts the next one.
  Levels finish(PmfClockTime duration);

 private:
  std::vector<double> sum_of_squares_;
  std::vector<double> peak_;
  std::vector<double> held_;  // the decaying peak's value when it was last caught up, dB
  std::vector<PmfClockTime> held_for_;
  guint64 frames_ = 0;
};

}  // namespace pmf::level
