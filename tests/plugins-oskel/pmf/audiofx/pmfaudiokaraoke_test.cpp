// "audiokaraoke": a tone equal in both channels outside the kept band loses at least 40 dB; a
// tone in one channel stays there; a tone in the band stays in both.
#include "tests/plugins-oskel/pmf/audiofx/filter_fixture.h"
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_harness.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pmf::audiofx::test {
namespace {

using pmf::test::CheckedElement;

constexpr int kRate = 44100;
constexpr std::size_t kFrames = 22050;
constexpr std::size_t kSettled = 4410;  // the band pass's start-up left out

struct Tone {
  double frequency;
  double left;  // amplitudes
  double right;
};

// RMS of channel |c| of the stereo |samples| from the settled frame on.
double rms(const std::vector<float> &samples, int c) {
  double sum = 0.0;
  for (std::size_t n = kSettled; n < samples.size() / 2; ++n)
    sum += double(samples[2 * n + c]) * samples[2 * n + c];
  return std::sqrt(sum / double(samples.size() / 2 - kSettled));
}

std::vector<float> karaoke(const Tone &tone) {
  CheckedElement element("audiokaraoke");
  std::vector<float> input(2 * kFrames);
  for (std::size_t n = 0; n < kFrames; ++n) {
    const double s = std::sin(2 * G_PI * tone.frequency * double(n) / kRate);
    input[2 * n] = static_cast<float>(tone.left * s);
    input[2 * n + 1] = static_cast<float>(tone.right * s);
  }
  CapsRef caps = pmf::test::sample_caps(pmf::test::kSampleFormats[2], kRate, 2);
  EXPECT_EQ(element.push(reinterpret_cast<const guint8 *>(input.data()),
                         input.size() * sizeof(float), caps.get()),
            PMF_FLOW_OK);
  std::vector<float> out;
  for (PmfBuffer *buffer : element.output()) {
    const auto *data = reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer));
    out.insert(out.end(), data, data + PMF_BUFFER_SIZE(buffer) / sizeof(float));
  }
  EXPECT_EQ(out.size(), input.size());
  return out;
}

TEST(Karaoke, CentreToneOutsideTheBandIsRemoved) {
  for (const double frequency : {1000.0, 3000.0}) {
    const std::vector<float> out = karaoke({frequency, 0.5, 0.5});
    const double in_rms = 0.5 / std::sqrt(2.0);
    EXPECT_LT(20 * std::log10(rms(out, 0) / in_rms), -40.0) << frequency;
    EXPECT_LT(20 * std::log10(rms(out, 1) / in_rms), -40.0) << frequency;
  }
}

TEST(Karaoke, OneChannelToneStays) {
  const std::vector<float> out = karaoke({1000.0, 0.5, 0.0});
  const double in_rms = 0.5 / std::sqrt(2.0);
  EXPECT_NEAR(rms(out, 0), in_rms, in_rms * 0.01);
  EXPECT_NEAR(rms(out, 1), in_rms, in_rms * 0.01);  // inverted in the other channel
}

TEST(Karaoke, CentreToneInTheBandStays) {
  const std::vector<float> out = karaoke({220.0, 0.5, 0.5});
  const double in_rms = 0.5 / std::sqrt(2.0);
  // Within the band's half a dB of ripple.
  EXPECT_NEAR(rms(out, 0), in_rms, in_rms * 0.06);
  EXPECT_NEAR(rms(out, 1), in_rms, in_rms * 0.06);
}

}  // namespace
}  // namespace pmf::audiofx::test
