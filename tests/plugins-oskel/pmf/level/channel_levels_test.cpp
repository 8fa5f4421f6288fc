// The channel levels: RMS and peak of known signals, and the decaying peak's hold, fall and
// catching up with a louder peak.
#include "plugins-oskel/pmf/level/channel_levels.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cmath>

namespace pmf::level::test {
namespace {

TEST(ChannelLevels, RmsAndPeakPerChannel) {
  ChannelLevels levels(2);
  // Left: a square wave at half scale; right: silence.
  for (int i = 0; i < 1000; ++i) {
    const double frame[2] = {i % 2 ? 0.5 : -0.5, 0.0};
    levels.add(frame);
  }
  const Levels got = levels.finish(100 * PMF_MSECOND);
  EXPECT_NEAR(got.rms[0], 20 * std::log10(0.5), 1e-9);
  EXPECT_NEAR(got.peak[0], 20 * std::log10(0.5), 1e-9);
  EXPECT_TRUE(std::isinf(got.rms[1]) && got.rms[1] < 0);
  EXPECT_TRUE(std::isinf(got.peak[1]) && got.peak[1] < 0);
}

TEST(ChannelLevels, DecayHoldsThenFallsAndCatchesUp) {
  ChannelLevels levels(1);
  const double loud[1] = {1.0};
  const double soft[1] = {0.01};  // -40 dB
  const struct {
    const double *frame;
    double decay;
  } steps[] = {
      {loud, 0.0},                // caught up with 0 dB
      {soft, 0.0},                // held 0.1 s
      {soft, 0.0},                // 0.2 s
      {soft, 0.0},                // 0.3 s
      {soft, -2.0},               // 0.4 s: 0.1 s of falling at 20 dB/s
      {soft, -4.0}, {loud, 0.0},  // a louder peak catches it up again
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    levels.add(steps[i].frame);
    EXPECT_NEAR(levels.finish(100 * PMF_MSECOND).decay[0], steps[i].decay, 1e-9) << "step " << i;
  }
  // Never below the current peak: after 2.5 s of falling it meets -40 dB.
  for (int i = 0; i < 30; ++i)
    levels.add(soft), levels.finish(100 * PMF_MSECOND);
  levels.add(soft);
  EXPECT_NEAR(levels.finish(100 * PMF_MSECOND).decay[0], -40.0, 1e-9);
}

}  // namespace
}  // namespace pmf::level::test
