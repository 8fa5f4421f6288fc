// "spectrum" in real pipelines: a 6000 Hz tone at 32000 Hz in 20 bands peaks in band 7 at the
// tone's level in every sample format and channel count, messages come every 100 ms with
// consistent times, the threshold floors the magnitudes, and the band count follows the
// property while playing.
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace pmf::spectrum::test {
namespace {

using pmf::test::kSampleFormats;
using pmf::test::list_numbers;
using pmf::test::SampleFormat;

std::string tone_pipeline(const SampleFormat &format, int channels, const std::string &props) {
  return "audiotestsrc wave=sine freq=6000 volume=0.5 num-buffers=10 samplesperbuffer=1600 ! "
         "audioconvert ! " +
         pmf::test::sample_caps_string(format, 32000, channels) + " ! spectrum name=spectrum " +
         props + " ! fakesink";
}

class SpectrumFormat : public testing::TestWithParam<int> {};

TEST_P(SpectrumFormat, ToneOf6000HzPeaksInBand7) {
  const SampleFormat &format = kSampleFormats[GetParam()];
  for (int channels : {1, 2}) {
    pmf::test::LaunchPipeline pipeline(
        tone_pipeline(format, channels, "bands=20 threshold=-80 message-phase=true"));
    std::vector<PmfStructure *> messages =
        pmf::test::play_collecting(pipeline.pipeline(), pipeline.bus(), "spectrum");
    // Half a second of audio: five intervals.
    ASSERT_EQ(messages.size(), 5u) << channels;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const std::vector<double> magnitude = list_numbers(messages[i], "magnitude");
      ASSERT_EQ(magnitude.size(), 20u);
      EXPECT_EQ(list_numbers(messages[i], "phase").size(), 20u);
      const auto peak = std::max_element(magnitude.begin(), magnitude.end());
      EXPECT_EQ(peak - magnitude.begin(), 7) << "message " << i;
      // A sine at half scale: -6 dB.
      EXPECT_NEAR(*peak, 20 * std::log10(0.5), 0.5) << "message " << i;
      for (double m : magnitude)
        EXPECT_GE(m, -80.0);
      guint64 timestamp = 0, duration = 0, running = 0, end = 0;
      pmf_structure_get_uint64(messages[i], "timestamp", &timestamp);
      pmf_structure_get_uint64(messages[i], "duration", &duration);
      pmf_structure_get_uint64(messages[i], "running-time", &running);
      pmf_structure_get_uint64(messages[i], "endtime", &end);
      EXPECT_EQ(timestamp, i * 100 * PMF_MSECOND);
      EXPECT_EQ(duration, 100 * PMF_MSECOND);
      EXPECT_EQ(running, timestamp);
      EXPECT_EQ(end, running + duration);
      EXPECT_TRUE(pmf_structure_has_field(messages[i], "stream-time"));
    }
    pmf::test::free_structures(messages);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SpectrumFormat, testing::Range(0, 4),
                         [](const testing::TestParamInfo<int> &format) {
                           return std::string(kSampleFormats[format.param].name);
                         });

TEST(Spectrum, DefaultsThresholdAndSilence) {
  const SampleFormat &format = kSampleFormats[0];
  {
    // Defaults: 128 bands floored at -60 dB, no phases.
    pmf::test::LaunchPipeline pipeline(tone_pipeline(format, 1, ""));
    std::vector<PmfStructure *> messages =
        pmf::test::play_collecting(pipeline.pipeline(), pipeline.bus(), "spectrum");
    ASSERT_FALSE(messages.empty());
    const std::vector<double> magnitude = list_numbers(messages[0], "magnitude");
    ASSERT_EQ(magnitude.size(), 128u);
    EXPECT_EQ(*std::min_element(magnitude.begin(), magnitude.end()), -60.0);
    EXPECT_FALSE(pmf_structure_has_field(messages[0], "phase"));
    pmf::test::free_structures(messages);
  }
  {
    pmf::test::LaunchPipeline pipeline(tone_pipeline(format, 1, "message=false"));
    EXPECT_TRUE(
        pmf::test::play_collecting(pipeline.pipeline(), pipeline.bus(), "spectrum").empty());
  }
}

// Sets the spectrum's "bands" to 256 as its first message is posted, in the streaming thread,
// so that the change comes while the stream still has buffers to go.
PmfBusSyncReply resize_at_first_message(PmfBus *, PmfMessage *message, gpointer spectrum) noexcept {
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
      PMF_MESSAGE_SRC(message) == PMF_OBJECT(spectrum)) {
    guint bands = 0;
    g_object_get(spectrum, "bands", &bands, nullptr);
    if (bands != 256u)
      g_object_set(spectrum, "bands", 256u, nullptr);
  }
  return PMF_BUS_PASS;
}

// The window demo resizes the bands while playing: later messages carry the new count.
TEST(Spectrum, BandsChangeWhilePlaying) {
  pmf::test::LaunchPipeline pipeline(
      "audiotestsrc wave=sine freq=6000 num-buffers=20 samplesperbuffer=1600 ! audioconvert ! " +
      pmf::test::sample_caps_string(kSampleFormats[0], 32000, 1) +
      " ! spectrum name=spectrum bands=20 ! fakesink sync=false");
  PmfElement *spectrum = pipeline.element("spectrum");
  pmf_bus_set_sync_handler(pipeline.bus(), resize_at_first_message, spectrum);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  std::vector<std::size_t> counts;
  for (;;) {
    PmfMessage *message = pmf_bus_timed_pop_filtered(
        pipeline.bus(), pmf::test::bound(20 * PMF_SECOND),
        static_cast<PmfMessageType>(PMF_MESSAGE_ELEMENT | PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
    ASSERT_NE(message, nullptr);
    const PmfMessageType type = PMF_MESSAGE_TYPE(message);
    if (type == PMF_MESSAGE_ELEMENT)
      counts.push_back(list_numbers(pmf_message_get_structure(message), "magnitude").size());
    pmf_message_unref(message);
    ASSERT_NE(type, PMF_MESSAGE_ERROR);
    if (type == PMF_MESSAGE_EOS)
      break;
  }
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  pmf_bus_set_sync_handler(pipeline.bus(), nullptr, nullptr);
  ASSERT_GE(counts.size(), 5u);
  EXPECT_EQ(counts.front(), 20u);
  EXPECT_EQ(counts.back(), 256u);
}

}  // namespace
}  // namespace pmf::spectrum::test
