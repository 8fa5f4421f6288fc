// flitetestsrc as the module registers it: in stereo and on six channels, with and without
// positions in the caps, every utterance sounds on one channel alone, the channels take their
// turns in order, and each utterance is the flite tool's speech of the same words (resampled
// to 48000 Hz by sox); "samplesperbuffer" sets the buffers' size.
#include <gtest/gtest.h>
#include <pmf/audio/multichannel.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_tempdir.h"

// Flite's rate converter moves samples within its buffer with memcpy; the C library's memcpy
// handles the overlap, the sanitizer's check would stop the test there.
extern "C" const char *__asan_default_suppressions() {
  return "interceptor_via_lib:libflite.so\n";
}

namespace pmf::flite::test {
namespace {

using pmf::test::Bytes;
using pmf::test::run_tool;
using Samples = std::vector<gint16>;

Samples samples_of(const Bytes &bytes) {
  Samples out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// One utterance of the output: the channel that spoke and its samples.
struct Utterance {
  int channel;
  Samples samples;
};

// Cuts |interleaved| into utterances: a frame belongs to the channel that sounds in it (one at
// most), a silent frame to the utterance before it. Fails when two channels sound at once.
std::vector<Utterance> utterances_of(const Samples &interleaved, int channels) {
  std::vector<Utterance> out;
  for (std::size_t frame = 0; frame * channels < interleaved.size(); ++frame) {
    int speaking = -1;
    for (int c = 0; c < channels; ++c) {
      if (interleaved[frame * channels + c] == 0)
        continue;
      if (speaking != -1) {
        ADD_FAILURE() << "channels " << speaking << " and " << c << " sound in frame " << frame;
        return out;
      }
      speaking = c;
    }
    if (speaking != -1 && (out.empty() || out.back().channel != speaking))
      out.push_back({speaking, {}});
    if (!out.empty())
      out.back().samples.push_back(interleaved[frame * channels + out.back().channel]);
  }
  return out;
}

// Where |samples| first rises above a quiet level.
std::size_t onset(const Samples &samples) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::abs(samples[i]) > 300)
      return i;
  return samples.size();
}

// The normalised correlation of |window| samples of |a| from |a0| and of |b| from |b0| +
// |lag|, taking every |step|th sample.
double correlation(const Samples &a, std::size_t a0, const Samples &b, std::size_t b0, int lag,
                   std::size_t window, std::size_t step) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < window; i += step) {
    const std::ptrdiff_t j = std::ptrdiff_t(b0 + i) + lag;
    if (a0 + i >= a.size() || j < 0 || std::size_t(j) >= b.size())
      break;
    const double x = a[a0 + i], y = b[std::size_t(j)];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1;
}

// The best normalised correlation of |a| and |b| from their onsets on, over shifts of up to
// 25 ms: found on every eighth sample, then refined.
double best_correlation(const Samples &a, const Samples &b) {
  const std::size_t a0 = onset(a), b0 = onset(b);
  const std::size_t window = std::min(a.size() - a0, b.size() - b0);
  int best_lag = 0;
  double best = -1;
  for (int lag = -1200; lag <= 1200; lag += 4) {
    const double r = correlation(a, a0, b, b0, lag, window, 8);
    if (r > best) {
      best = r;
      best_lag = lag;
    }
  }
  best = -1;
  for (int lag = best_lag - 4; lag <= best_lag + 4; ++lag)
    best = std::max(best, correlation(a, a0, b, b0, lag, window, 1));
  return best;
}

TEST(FliteModule, RegistersTheSource) {
  pmf::test::expect_factory_details("flitetestsrc", PMF_RANK_NONE, "flite",
                                    "Flite speech test source", "Source/Audio",
                                    "Creates audio test signals identifying channels");
}

struct SpeakingCase {
  const char *name;
  std::string caps;
  int channels;
  std::vector<std::string> texts;  // of the utterances in order, from channel 0
};

class FliteSpeaks : public ::testing::TestWithParam<SpeakingCase> {};

// Each utterance is on its own channel, in turn, and is the flite tool's rendering of its text.
TEST_P(FliteSpeaks, EachChannelInTurnSaysItsNumberAndPosition) {
  const SpeakingCase &c = GetParam();
  // The caps name positions by the enumeration's nicks.
  g_type_class_unref(g_type_class_ref(PMF_TYPE_AUDIO_CHANNEL_POSITION));
  // Three seconds a text covers every utterance and the start of the one after.
  const std::size_t frames = (c.texts.size() * 3 + 1) * 48000;
  const int buffers = int(frames / 4800);
  const pmf::test::Decoded decoded = pmf::test::decode_with(
      "flitetestsrc samplesperbuffer=4800 num-buffers=" + std::to_string(buffers) + " ! " + c.caps);
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.buffers.size(), std::size_t(buffers));
  for (const Bytes &buffer : decoded.buffers)
    ASSERT_EQ(buffer.size(), 4800u * c.channels * 2);
  const std::vector<Utterance> spoken =
      utterances_of(samples_of(pmf::test::joined(decoded)), c.channels);
  ASSERT_GT(spoken.size(), c.texts.size());

  pmf::test::TempDir dir;
  for (std::size_t i = 0; i < c.texts.size(); ++i) {
    SCOPED_TRACE(c.texts[i]);
    EXPECT_EQ(spoken[i].channel, int(i % c.channels));
    const std::string wav = dir.path("ref.wav"), raw = dir.path("ref.raw");
    run_tool({"flite", "-voice", "kal", "-t", c.texts[i], "-o", wav});
    run_tool(
        {"sox", wav, "-r", "48000", "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw});
    const Samples reference = samples_of(pmf::test::read_file(raw));
    EXPECT_GT(best_correlation(spoken[i].samples, reference), 0.8);
    // About as long as the tool's rendering.
    EXPECT_NEAR(double(spoken[i].samples.size()), double(reference.size()), 4800.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FliteSpeaks,
    ::testing::Values(SpeakingCase{"Stereo",
                                   "audio/x-raw-int, channels = (int) 2",
                                   2,
                                   {"zero, front left", "one, front right", "zero, front left"}},
                      SpeakingCase{
                          "SixWithPositions",
                          "audio/x-raw-int, channels = (int) 6, channel-positions = "
                          "(PmfAudioChannelPosition) < front-left, front-right, front-center, lfe, "
                          "rear-left, rear-right >",
                          6,
                          {"zero, front left", "one, front right", "two, front center",
                           "three, low frequency effects", "four, rear left", "five, rear right"}},
                      SpeakingCase{"SixWithoutPositions",
                                   "audio/x-raw-int, channels = (int) 6",
                                   6,
                                   {"zero, none", "one, none", "two, none", "three, none",
                                    "four, none", "five, none"}}),
    [](const auto &info) { return std::string(info.param.name); });

// "samplesperbuffer" 1 gives buffers of one frame.
TEST(FliteTestSrc, OneSamplePerBuffer) {
  const pmf::test::Decoded decoded = pmf::test::decode_with(
      "flitetestsrc samplesperbuffer=1 num-buffers=50 ! audio/x-raw-int, channels = (int) 2");
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.buffers.size(), 50u);
  for (const Bytes &buffer : decoded.buffers)
    EXPECT_EQ(buffer.size(), 4u);
}

}  // namespace
}  // namespace pmf::flite::test
