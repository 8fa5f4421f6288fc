/* The ReplayGain 1.0 loudness analysis of mono or stereo audio: each channel through the
 * equal-loudness filter, the mean square of each 50 ms window (both channels together) into a
 * histogram of 0.01 dB steps, and from it the level that 95 % of the windows stay below. The
 * gain is what brings that level to the reference loudness of 89 dB SPL (pink noise at
 * 64.82 dB in this scale); the peak is the largest absolute sample (full scale 1). Tracks add
 * up to an album.
 *
 * Threads: none of its own; one user at a time (the streaming thread of an element). */
#pragma once

#include "plugins-oskel/pmf/replaygain/equalloudness.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pmf::replaygain {

struct GainResult {
  double gain;  // dB
  double peak;  // full scale 1
};

class LoudnessAnalysis {
 public:
  LoudnessAnalysis();

  // Sets the format; FALSE for an unsupported rate or channel count (1 or 2 only). Starts the
  // track afresh; the album stays.
  bool set_format(int rate, int channels);

  // Feeds |frames| interleaved frames; |full_scale| is the sample value of full scale (1 for
  // floats, 32768 for 16-bit integers).
  template <typename Sample>
  void feed(const Sample *samples, std::size_t frames, double full_scale);

  // The track so far; FALSE before a whole window was seen.
  bool track_result(GainResult *result) const;
  // Adds the track to the album and starts a new track.
  void end_track();
  // Forgets the track so far (filter state, windows, peak), keeping the album.
  void reset_track();

  // The album's tracks; FALSE without a whole window among them.
  bool album_result(GainResult *result) const;
  void reset_album();

 private:
  static constexpr int kSteps = 12000;  // 120 dB in 0.01 dB steps

  struct ChannelState {
    double yule_x[10] = {}, yule_y[10] = {};
    double butter_x[2] = {}, butter_y[2] = {};
  };

  double filter(ChannelState &state, double x) const;
  void add_window();

  const EqualLoudness *filter_ = nullptr;
  int channels_ = 0;
  std::size_t window_frames_ = 0;

  std::vector<ChannelState> states_;
  double square_sum_[2] = {0.0, 0.0};
  std::size_t window_filled_ = 0;
  std::vector<std::uint32_t> track_histogram_;
  double track_peak_ = 0.0;
  std::vector<std::uint32_t> album_histogram_;
  double album_peak_ = 0.0;
};

extern template void LoudnessAnalysis::feed<float>(const float *, std::size_t, double);
extern template void LoudnessAnalysis::feed<short>(const short *, std::size_t, double);

}  // namespace pmf::replaygain
