// The voice-activity detector: silence and high zero-crossing noise stay silent, a loud low
// tone turns to voice in the very call that lifts the power over the threshold, and voice is
// held for the hysteresis.
#include "plugins-teskor/pmf/removesilence/vad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace pmf::removesilence::test {
namespace {

struct VadDeleter {
  void operator()(VADFilter *vad) const { vad_destroy(vad); }
};
using Vad = std::unique_ptr<VADFilter, VadDeleter>;

// |count| samples of a |hz| tone at 8000 Hz with |amplitude|, from sample |start| on.
std::vector<gint16> tone(double hz, double amplitude, int count, int start = 0) {
  std::vector<gint16> samples(count);
  for (int i = 0; i < count; ++i)
    samples[i] = static_cast<gint16>(amplitude * std::sin(2 * G_PI * hz * (start + i) / 8000));
  return samples;
}

TEST(Vad, SilenceAndAlternatingSignsStaySilent) {
  Vad vad(vad_new(800));
  const std::vector<gint16> zeros(160, 0);
  std::vector<gint16> alternating(160);
  for (std::size_t i = 0; i < alternating.size(); ++i)
    alternating[i] = static_cast<gint16>(i % 2 ? -30000 : 30000);
  for (int call = 0; call < 20; ++call)
    EXPECT_EQ(vad_update(vad.get(), zeros.data(), 160), 0);
  for (int call = 0; call < 20; ++call)
    EXPECT_EQ(vad_update(vad.get(), alternating.data(), 160), 0);
  // Loud as it is, the noise crosses zero at every sample.
  EXPECT_GE(vad->vad_power, kVadPowerThreshold);
  EXPECT_GT(vad->vad_zcr, 0);
}

TEST(Vad, ToneTurnsToVoiceInTheCallThatLiftsThePower) {
  Vad vad(vad_new(800));
  bool crossed = false;
  for (int call = 0; call < 100 && !crossed; ++call) {
    const std::vector<gint16> block = tone(100, 20000, 10, call * 10);
    const int decision = vad_update(vad.get(), block.data(), 10);
    crossed = vad->vad_power >= kVadPowerThreshold;
    EXPECT_EQ(decision, crossed ? 1 : 0) << "call " << call;
  }
  EXPECT_TRUE(crossed);
}

TEST(Vad, HoldsVoiceForTheHysteresis) {
  Vad vad(vad_new(800));
  const std::vector<gint16> loud = tone(100, 20000, 1600);
  ASSERT_EQ(vad_update(vad.get(), loud.data(), 1600), 1);
  // Silence: the power decays below the threshold first (still voice, counted or not).
  const std::vector<gint16> zeros(160, 0);
  int call = 0;
  while (vad_update(vad.get(), zeros.data(), 160) == 1 && vad->vad_samples == 0) {
    ASSERT_LT(++call, 1000);
  }
  // That call counted 160 samples; three more are voice, the fifth is silence.
  EXPECT_EQ(vad->vad_samples, 160u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(vad_update(vad.get(), zeros.data(), 160), 1) << i;
  EXPECT_EQ(vad_update(vad.get(), zeros.data(), 160), 0);
  EXPECT_EQ(vad->vad_samples, 0u);

  // A raw voice decision in between restarts the count.
  ASSERT_EQ(vad_update(vad.get(), loud.data(), 1600), 1);
  while (vad_update(vad.get(), zeros.data(), 160) == 1 && vad->vad_samples == 0) {
  }
  EXPECT_EQ(vad_update(vad.get(), zeros.data(), 160), 1);
  const std::vector<gint16> burst = tone(100, 30000, 160);
  EXPECT_EQ(vad_update(vad.get(), burst.data(), 160), 1);
  EXPECT_EQ(vad->vad_samples, 0u);
}

TEST(Vad, ResetEmptiesTheRingAndKeepsTheRest) {
  Vad vad(vad_new(800));
  const std::vector<gint16> loud = tone(100, 20000, 300);
  ASSERT_EQ(vad_update(vad.get(), loud.data(), 300), 1);
  // The ring keeps 255 samples at most.
  EXPECT_EQ((vad->cqueue.head - vad->cqueue.tail) & (kVadRingSize - 1), kVadRingSize - 1);
  const guint64 power = vad->vad_power;
  vad_reset(vad.get());
  EXPECT_EQ(vad->vad_state, 0);
  EXPECT_EQ(vad->cqueue.head, vad->cqueue.tail);
  EXPECT_EQ(vad->vad_power, power);
  vad_set_hysteresis(vad.get(), 42);
  EXPECT_EQ(vad_get_hysteresis(vad.get()), 42u);
}

}  // namespace
}  // namespace pmf::removesilence::test
