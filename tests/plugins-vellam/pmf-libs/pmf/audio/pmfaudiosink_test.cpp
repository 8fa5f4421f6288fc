// An audio sink subclass in a pipeline: it gets whole segments of the ring buffer in order,
// its clock runs the pipeline and follows the samples played, and it follows another clock.

#include "tests/plugins-vellam/pmf-libs/pmf/audio/audio_test_elements.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include "tests/support/pmf_test_base.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_watchdog.h"

#include <numeric>

namespace {

using pmf::test::AudioSinkLog;
using pmf::test::SrcSinkPipeline;

constexpr gint kBuffers = 25;
constexpr gint kSamplesPerBuffer = 80;  // 10 ms
constexpr gint kSegmentSamples = 80;    // "latency-time" 10 ms

std::vector<gint16> counted(gint n) {
  std::vector<gint16> samples(static_cast<std::size_t>(n));
  std::iota(samples.begin(), samples.end(), gint16{1});
  return samples;
}

class AudioSinkTest : public ::testing::Test {
 protected:
  AudioSinkTest()
      : p_(pmf::test::test_audio_src_get_type(), pmf::test::test_audio_sink_get_type()) {
    g_object_set(p_.src(), "num-buffers", kBuffers, "samples-per-buffer", kSamplesPerBuffer,
                 nullptr);
    // The whole stream fits the ring buffer: nothing waits on a slow machine.
    g_object_set(p_.sink(), "latency-time", G_GINT64_CONSTANT(10000), "buffer-time",
                 G_GINT64_CONSTANT(500000), nullptr);
  }

  // Plays the stream to its end; FALSE on an error or when it takes too long.
  bool play_to_end() {
    if (p_.set_state(PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
      return false;
    pmf::test::MessageRef msg = pmf::test::pop_message(
        p_.bus(), static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR),
        20 * PMF_SECOND);
    return msg && PMF_MESSAGE_TYPE(msg.get()) == PMF_MESSAGE_EOS;
  }

  PmfClock *sink_clock() { return PMF_BASE_AUDIO_SINK(p_.sink())->provided_clock; }

  SrcSinkPipeline p_;
};

TEST_F(AudioSinkTest, PlaysWholeSegmentsInOrderOnItsOwnClock) {
  ASSERT_TRUE(play_to_end());

  // The pipeline ran on the sink's clock.
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_pipeline_get_clock(PMF_PIPELINE(p_.pipeline())));
  EXPECT_EQ(clock.get(), sink_clock());

  // End of stream came once the last sample was heard.
  const PmfClockTime stream_end = kBuffers * 10 * PMF_MSECOND;
  EXPECT_GE(pmf_clock_get_time(sink_clock()), stream_end);

  // Paused, the device stops; the clock stands at the samples written to it.
  ASSERT_NE(p_.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  ASSERT_EQ(p_.wait_state(), PMF_STATE_CHANGE_SUCCESS);
  const AudioSinkLog log = pmf::test::test_audio_sink_log(p_.sink());
  EXPECT_EQ(pmf_audio_clock_get_time(sink_clock()), log.segments.size() * 10 * PMF_MSECOND);

  // Every write is one whole segment; together they hold the stream, in order.
  EXPECT_EQ(log.segsize, kSegmentSamples * 2);
  for (const auto &segment : log.segments) {
    ASSERT_EQ(segment.size(), static_cast<std::size_t>(kSegmentSamples * 2));
  }
  EXPECT_EQ(pmf::test::samples_heard(log.segments), counted(kBuffers * kSamplesPerBuffer));
  EXPECT_EQ(log.opens, 1u);
  EXPECT_EQ(log.prepares, 1u);
  EXPECT_GE(log.resets, 1u);  // the pause let go of the device

  ASSERT_EQ(p_.set_state(PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  const AudioSinkLog closed = pmf::test::test_audio_sink_log(p_.sink());
  EXPECT_EQ(closed.unprepares, 1u);
  EXPECT_EQ(closed.closes, 1u);
}

// The position is asked of the sink while its own clock runs the pipeline: the clock reads
// the sink's ring buffer, so the query must not hold the sink while it asks the clock. Many
// short streams, each asked all the way through, never past the stream's end.
TEST(AudioSinkPositionTest, AnswersThePositionOnItsOwnClock) {
  constexpr int kRuns = 200;
  constexpr gint kShortBuffers = 3;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    SrcSinkPipeline p(pmf::test::test_audio_src_get_type(), pmf::test::test_audio_sink_get_type());
    g_object_set(p.src(), "num-buffers", kShortBuffers, "samples-per-buffer", kSamplesPerBuffer,
                 nullptr);
    g_object_set(p.sink(), "latency-time", G_GINT64_CONSTANT(10000), "buffer-time",
                 G_GINT64_CONSTANT(500000), nullptr);
    ASSERT_NE(p.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    pmf::test::Watchdog bound("a position query of a sink on its own clock");
    int answers = 0;
    for (;;) {
      gint64 position = -1;
      PmfFormat format = PMF_FORMAT_TIME;
      if (pmf_element_query_position(p.pipeline(), &format, &position)) {
        EXPECT_GE(position, 0);
        EXPECT_LE(position, kShortBuffers * 10 * PMF_MSECOND);
        answers++;
      }
      pmf::test::MessageRef msg = pmf::test::pop_message(
          p.bus(), static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR), PMF_MSECOND);
      if (msg) {
        ASSERT_EQ(PMF_MESSAGE_TYPE(msg.get()), PMF_MESSAGE_EOS);
        break;
      }
    }
    EXPECT_GT(answers, 0);
    pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(PMF_ELEMENT(p.pipeline())));
    ASSERT_EQ(clock.get(), PMF_BASE_AUDIO_SINK(p.sink())->provided_clock);
  }
}

TEST_F(AudioSinkTest, PausingMidStreamLosesNothing) {
  ASSERT_NE(p_.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  g_usleep(100 * 1000);
  ASSERT_NE(p_.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  ASSERT_NE(p_.wait_state(), PMF_STATE_CHANGE_FAILURE);
  // Paused, the sink's clock stands still.
  const PmfClockTime paused_at = pmf_clock_get_time(sink_clock());
  g_usleep(50 * 1000);
  EXPECT_EQ(pmf_clock_get_time(sink_clock()), paused_at);
  ASSERT_TRUE(play_to_end());
  EXPECT_EQ(pmf::test::samples_heard(pmf::test::test_audio_sink_log(p_.sink()).segments),
            counted(kBuffers * kSamplesPerBuffer));
}

// READY lets go of the device and its format; the next stream, in the same caps, configures
// it again.
TEST_F(AudioSinkTest, PlaysAgainAfterReady) {
  ASSERT_TRUE(play_to_end());
  ASSERT_EQ(p_.set_state(PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(play_to_end());
  const AudioSinkLog log = pmf::test::test_audio_sink_log(p_.sink());
  EXPECT_EQ(log.prepares, 2u);
  const std::vector<gint16> once = counted(kBuffers * kSamplesPerBuffer);
  std::vector<gint16> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(pmf::test::samples_heard(log.segments), twice);
}

class ForeignClockTest : public AudioSinkTest,
                         public ::testing::WithParamInterface<PmfBaseAudioSinkSlaveMethod> {};

TEST_P(ForeignClockTest, FollowsIt) {
  const PmfBaseAudioSinkSlaveMethod method = GetParam();
  g_object_set(p_.sink(), "provide-clock", FALSE, "slave-method", method, nullptr);
  ASSERT_TRUE(play_to_end());

  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_pipeline_get_clock(PMF_PIPELINE(p_.pipeline())));
  EXPECT_NE(clock.get(), sink_clock());

  // Following the system clock may drop or skip samples when this machine is slow (and
  // resampling may repeat one), but never plays them out of order, and the end of the stream
  // is heard.
  const std::vector<gint16> heard =
      pmf::test::samples_heard(pmf::test::test_audio_sink_log(p_.sink()).segments);
  ASSERT_FALSE(heard.empty());
  for (std::size_t i = 1; i < heard.size(); i++) {
    if (method == PMF_BASE_AUDIO_SINK_SLAVE_RESAMPLE) {
      ASSERT_LE(heard[i - 1], heard[i]) << "at " << i;
    } else
      ASSERT_LT(heard[i - 1], heard[i]) << "at " << i;
  }
  EXPECT_EQ(heard.back(), kBuffers * kSamplesPerBuffer);
}

INSTANTIATE_TEST_SUITE_P(SlaveMethods, ForeignClockTest,
                         ::testing::Values(PMF_BASE_AUDIO_SINK_SLAVE_RESAMPLE,
                                           PMF_BASE_AUDIO_SINK_SLAVE_SKEW,
                                           PMF_BASE_AUDIO_SINK_SLAVE_NONE));

TEST_F(AudioSinkTest, RefusesCapsThatAreNotRawAudio) {
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string("audio/x-raw-int, rate=(int)8000"));
  ASSERT_EQ(p_.set_state(PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  PmfPad *pad = pmf_element_get_static_pad(p_.sink(), "sink");
  EXPECT_FALSE(PMF_BASE_SINK_GET_CLASS(p_.sink())->set_caps(PMF_BASE_SINK(p_.sink()), caps.get()));
  pmf_object_unref(pad);
  pmf::test::MessageRef msg = pmf::test::pop_message(p_.bus(), PMF_MESSAGE_ERROR, 0);
  EXPECT_TRUE(msg);
}

}  // namespace
