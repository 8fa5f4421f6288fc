// The ReplayGain loudness analysis.
#include "plugins-oskel/pmf/replaygain/loudness.h"

#include <algorithm>
#include <cmath>

namespace pmf::replaygain {

namespace {

// Turns interleaved samples into one gain and one peak for a track and for an album. feed() runs
// each sample through filter() and sums the squares, add_window() turns a full window into one
// histogram count, and gain_of() reads a gain back out of a histogram. set_format() has to succeed
// before feed() does anything, and end_track() moves a track's counts and peak into the album.
constexpr double kPinkReference = 64.82;
constexpr double kStepsPerDb = 100.0;
constexpr double kPercentile = 0.95;
constexpr double kWindowSeconds = 0.05;

// The gain from |histogram|; FALSE when it is empty.
bool gain_of(const std::vector<std::uint32_t> &histogram, double *gain) {
  std::uint64_t windows = 0;
  for (std::uint32_t count : histogram)
    windows += count;
  if (windows == 0)
    return false;
  // The number of loudest windows to walk past from the top: 50 windows give 2.5, rounded up to 3,
  // so the loop stops at the step holding the third loudest. If that is step 7000 (70 dB), the
  // gain is 64.82 - 70 = -5.18 dB.
  auto upper = static_cast<std::int64_t>(std::ceil(double(windows) * (1.0 - kPercentile)));
  std::size_t i = histogram.size();
  while (i-- > 0) {
    upper -= histogram[i];
    if (upper <= 0)
      break;
  }
  *gain = kPinkReference - double(i) / kStepsPerDb;
  return true;
}

}  // namespace

LoudnessAnalysis::LoudnessAnalysis() : track_histogram_(kSteps, 0), album_histogram_(kSteps, 0) {}

bool LoudnessAnalysis::set_format(int rate, int channels) {
  const EqualLoudness *filter = equal_loudness_for(rate);
  if (!filter || channels < 1 || channels > 2)
    return false;
  // Nothing is stored until both checks pass, so a refused format leaves the previous one in
  // force.
  filter_ = filter;
  channels_ = channels;
  // Rounded up to whole frames: 11025 Hz gives 551.25, so 552. reset_track() comes last because it
  // sizes the filter states by channels_.
  window_frames_ = static_cast<std::size_t>(std::ceil(rate * kWindowSeconds));
  reset_track();
  return true;
}

void LoudnessAnalysis::reset_track() {
  states_.assign(static_cast<std::size_t>(channels_), ChannelState{});
  square_sum_[0] = square_sum_[1] = 0.0;
  window_filled_ = 0;
  std::fill(track_histogram_.begin(), track_histogram_.end(), 0);
  track_peak_ = 0.0;
}

void LoudnessAnalysis::reset_album() {
  std::fill(album_histogram_.begin(), album_histogram_.end(), 0);
  album_peak_ = 0.0;
}

// Both stages keep their history newest first, so coefficient i + 1 pairs with entry i. The output
// of the first stage is the input of the second.
double LoudnessAnalysis::filter(ChannelState &s, double x) const {
  const EqualLoudness &f = *filter_;
  double y = f.yule_b[0] * x;
  for (int i = 0; i < 10; ++i)
    y += f.yule_b[i + 1] * s.yule_x[i] - f.yule_a[i + 1] * s.yule_y[i];
  // The ranges overlap and move towards higher indexes, hence the backward copy; the oldest value
  // drops out.
  std::copy_backward(s.yule_x, s.yule_x + 9, s.yule_x + 10);
  std::copy_backward(s.yule_y, s.yule_y + 9, s.yule_y + 10);
  s.yule_x[0] = x;
  s.yule_y[0] = y;
  const double z = f.butter_b[0] * y + f.butter_b[1] * s.butter_x[0] +
                   f.butter_b[2] * s.butter_x[1] - f.butter_a[1] * s.butter_y[0] -
                   f.butter_a[2] * s.butter_y[1];
  s.butter_x[1] = s.butter_x[0];
  s.butter_x[0] = y;
  s.butter_y[1] = s.butter_y[0];
  s.butter_y[0] = z;
  return z;
}

void LoudnessAnalysis::add_window() {
  // Mono counts as both channels.
  const double sum = channels_ == 2 ? square_sum_[0] + square_sum_[1] : 2.0 * square_sum_[0];
  // Halving the sum averages the two channels: a mean square of 1e6 in each gives 60 dB, step
  // 6000. The 1e-37 keeps log10 off zero, and digital silence then clamps to step 0.
  const double level = kStepsPerDb * 10.0 * std::log10(sum / double(window_frames_) * 0.5 + 1e-37);
  const auto step = static_cast<int>(std::clamp(level, 0.0, double(kSteps - 1)));
  ++track_histogram_[static_cast<std::size_t>(step)];
  square_sum_[0] = square_sum_[1] = 0.0;
  window_filled_ = 0;
}

template <typename Sample>
void LoudnessAnalysis::feed(const Sample *samples, std::size_t frames, double full_scale) {
  if (!filter_)
    return;
  const auto channels = static_cast<std::size_t>(channels_);
  // The filter works at the 16-bit scale the coefficients and levels are made for.
  const double to_16bit = 32768.0 / full_scale;
  for (std::size_t n = 0; n < frames; ++n) {
    for (std::size_t c = 0; c < channels; ++c) {
      const double x = static_cast<double>(samples[n * channels + c]);
      // The peak comes from the unfiltered sample, relative to full scale.
      track_peak_ = std::max(track_peak_, std::fabs(x) / full_scale);
      const double y = filter(states_[c], x * to_16bit);
      square_sum_[c] += y * y;
    }
    // A window may span several calls; one still unfilled when the track ends is dropped by
    // reset_track().
    if (++window_filled_ == window_frames_)
      add_window();
  }
}

bool LoudnessAnalysis::track_result(GainResult *result) const {
  if (!gain_of(track_histogram_, &result->gain))
    return false;
  result->peak = track_peak_;
  return true;
}

void LoudnessAnalysis::end_track() {
  for (std::size_t i = 0; i < album_histogram_.size(); ++i)
    album_histogram_[i] += track_histogram_[i];
  album_peak_ = std::max(album_peak_, track_peak_);
  reset_track();
}

bool LoudnessAnalysis::album_result(GainResult *result) const {
  if (!gain_of(album_histogram_, &result->gain))
    return false;
  result->peak = album_peak_;
  return true;
}

// The template body is visible in this file alone, so another sample type needs an instantiation
// here and its extern declaration in the header.
template void LoudnessAnalysis::feed<float>(const float *, std::size_t, double);
template void LoudnessAnalysis::feed<short>(const short *, std::size_t, double);

}  // namespace pmf::replaygain
