// Channel mixing by position: which input channels feed each output channel, and with what
// weight, for the common layouts; no output can exceed full scale, a spread channel keeps its
// level, folded channels are averaged.
#include "tests/plugins-vellam/pmf/audioconvert/audioconvert_fixture.h"

#include "plugins-vellam/pmf/audioconvert/audioconvert_converter.h"
#include "plugins-vellam/pmf/audioconvert/audioconvert_mix.h"

#include <gtest/gtest.h>

namespace pmf::audioconvert::test {
namespace {

// One table of layouts drives two checks. The first builds the mix from a pair of formats and
// compares each weight with the table; the second runs 16-bit samples through a whole converter
// and predicts its output from the same rows. A case added to the table is therefore tested both
// as weights and as audio.
constexpr auto kMono = PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO;
constexpr auto kFL = PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
constexpr auto kFR = PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
constexpr auto kFC = PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
constexpr auto kLFE = PMF_AUDIO_CHANNEL_POSITION_LFE;
constexpr auto kRL = PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT;
constexpr auto kRR = PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
constexpr auto kNone = PMF_AUDIO_CHANNEL_POSITION_NONE;

// The channel count is read from the vector before its contents are moved into the format, so the
// two agree.
AudioFormat layout(std::vector<PmfAudioChannelPosition> positions) {
  AudioFormat f = float_format(64, false, static_cast<int>(positions.size()));
  f.positions = std::move(positions);
  return f;
}

// Each row of weights holds one entry per input channel, in input order. The tests index by the
// sizes of in and out without checking the table's shape.
struct MixCase {
  const char *what;
  std::vector<PmfAudioChannelPosition> in;
  std::vector<PmfAudioChannelPosition> out;
  std::vector<std::vector<double>> weights;  // one row per output channel
};

// Each row sums to 1 or, for an output nothing feeds, to 0. In the 5.1 case the left output takes
// four inputs, so each weighs 1/4.
const MixCase kCases[] = {
    {"mono to stereo keeps the level in both", {kMono}, {kFL, kFR}, {{1}, {1}}},
    {"stereo to mono averages", {kFL, kFR}, {kMono}, {{0.5, 0.5}}},
    {"stereo to itself", {kFL, kFR}, {kFL, kFR}, {{1, 0}, {0, 1}}},
    {"swapped sides", {kFR, kFL}, {kFL, kFR}, {{0, 1}, {1, 0}}},
    {"5.1 to stereo: centre and LFE to both sides, rears to their side",
     {kFL, kFR, kFC, kLFE, kRL, kRR},
     {kFL, kFR},
     {{0.25, 0, 0.25, 0.25, 0.25, 0}, {0, 0.25, 0.25, 0.25, 0, 0.25}}},
    {"stereo to 5.1 fills the front pair",
     {kFL, kFR},
     {kFL, kFR, kFC, kLFE, kRL, kRR},
     {{1, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {"mono to a layout with a centre uses the centre", {kMono}, {kFL, kFR, kFC}, {{0}, {0}, {1}}},
    {"unpositioned channels keep their order",
     {kNone, kNone, kNone},
     {kFL, kFR},
     {{1, 0, 0}, {0, 1, 0}}},
};

TEST(ChannelMix, WeightsByPosition) {
  for (const MixCase &c : kCases) {
    SCOPED_TRACE(c.what);
    const ChannelMix mix(layout(c.in), layout(c.out));
    for (std::size_t o = 0; o < c.out.size(); ++o)
      for (std::size_t i = 0; i < c.in.size(); ++i) {
        // The output index comes first, as in the table.
        EXPECT_DOUBLE_EQ(mix.weight(int(o), int(i)), c.weights[o][i]) << o << "," << i;
      }
  }
}

// Full scale on every input channel never clips an output channel.
TEST(ChannelMix, FullScaleInputStaysInRange) {
  for (const MixCase &c : kCases) {
    SCOPED_TRACE(c.what);
    // These formats only supply the channel counts: int_format replaces each one whole, so the
    // positions have to be set again.
    AudioFormat in = layout(c.in), out = layout(c.out);
    in = int_format(16, 16, true, false, in.channels), in.positions = c.in;
    out = int_format(16, 16, true, false, out.channels), out.positions = c.out;
    const std::vector<gint16> loud(in.channels * 5, 32767);
    std::vector<gint16> result(out.channels * 5, 0);
    init_kernels();
    Converter converter(in, out);
    converter.convert(reinterpret_cast<const std::uint8_t *>(loud.data()),
                      reinterpret_cast<std::uint8_t *>(result.data()), 5);
    for (std::size_t o = 0; o < c.out.size(); ++o) {
      double expected = 0;
      for (std::size_t i = 0; i < c.in.size(); ++i)
        expected += c.weights[o][i] * 32767;
      // Expected values are whole, 32767 or 0 (four inputs give 4 * 0.25 * 32767 = 32767), so this
      // tolerance admits no other integer sample.
      EXPECT_NEAR(result[o], expected, 0.5) << o;
    }
  }
}

}  // namespace
}  // namespace pmf::audioconvert::test
