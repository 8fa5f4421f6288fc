// The audio base classes in launched pipelines with real elements: "audiotestsrc" playing
// into the test audio sink, pushed or pulled, in several formats, paused and seeking, and the
// test recording device into "fakesink".

#include "tests/plugins-vellam/pmf-libs/pmf/audio/audio_test_elements.h"

#include <gtest/gtest.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_base.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_launch.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using pmf::test::AudioSinkLog;
using pmf::test::CapturePipeline;
using pmf::test::LaunchPipeline;

// The sink's ring buffer: segments of 10 ms.
constexpr PmfClockTime kSegmentTime = 10 * PMF_MSECOND;
const std::string kSinkLatency = "latency-time=10000";

template <typename Chunks>
std::vector<guint8> joined(const Chunks &chunks) {
  std::vector<guint8> bytes;
  for (const auto &chunk : chunks)
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  return bytes;
}

std::vector<guint8> joined_buffers(const std::vector<pmf::MiniObjectRef<PmfBuffer>> &buffers) {
  std::vector<guint8> bytes;
  for (const auto &buffer : buffers)
    bytes.insert(bytes.end(), PMF_BUFFER_DATA(buffer.get()),
                 PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  return bytes;
}

pmf::CapsRef negotiated_caps(PmfElement *element, const char *pad_name) {
  pmf::ObjectRef<PmfPad> pad(pmf::kAdopt, pmf_element_get_static_pad(element, pad_name));
  return pmf::CapsRef(pmf::kAdopt, pmf_pad_get_negotiated_caps(pad.get()));
}

// What |upstream| makes in |caps|, played into a capturing sink.
std::vector<guint8> produced_by(const std::string &upstream, const PmfCaps *caps) {
  CapturePipeline reference(upstream, caps);
  EXPECT_EQ(reference.play_to_end(), "");
  return joined_buffers(reference.buffers());
}

bool is_silence(std::vector<guint8>::const_iterator begin,
                std::vector<guint8>::const_iterator end) {
  return std::all_of(begin, end, [](guint8 b) { return b == 0; });
}

// Checks that every write of the sink was one segment of 10 ms and that its clock stood at the
// time of the segments played before each write.
void expect_segments_on_clock(const AudioSinkLog &log) {
  ASSERT_GT(log.rate, 0);
  const gint segment_frames = log.rate / 100;
  EXPECT_EQ(log.segsize, segment_frames * log.bytes_per_frame);
  for (std::size_t i = 0; i < log.segments.size(); i++) {
    ASSERT_EQ(log.segments[i].size(), static_cast<std::size_t>(log.segsize)) << "segment " << i;
  }

  ASSERT_EQ(log.clock_at_write.size(), log.segments.size());
  for (std::size_t k = 0; k < log.clock_at_write.size(); k++) {
    ASSERT_EQ(log.clock_at_write[k],
              pmf_util_uint64_scale(k * static_cast<guint64>(segment_frames), PMF_SECOND,
                                    static_cast<guint64>(log.rate)))
        << "write " << k;
  }
}

// Checks that the sink played |expected| from the first sample of its first segment on,
// followed by nothing but silence, in segments on its clock.
void expect_played(const AudioSinkLog &log, const std::vector<guint8> &expected) {
  expect_segments_on_clock(log);
  const std::vector<guint8> played = joined(log.segments);
  ASSERT_GE(played.size(), expected.size())
      << "the stream ended before its last segment was played";
  const auto mismatch = std::mismatch(expected.begin(), expected.end(), played.begin());
  EXPECT_TRUE(mismatch.first == expected.end())
      << "differs from byte " << (mismatch.first - expected.begin()) << " on, of "
      << expected.size();
  EXPECT_TRUE(
      is_silence(played.begin() + static_cast<std::ptrdiff_t>(expected.size()), played.end()))
      << "not silence after the stream";
}

void expect_runs_on_sink_clock(const LaunchPipeline &p) {
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_pipeline_get_clock(PMF_PIPELINE(p.pipeline())));
  EXPECT_EQ(clock.get(), PMF_BASE_AUDIO_SINK(p.sink())->provided_clock);
}

class AudioPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pmf::test::register_audio_test_elements()); }
};

// --- audiotestsrc into the test audio sink -------------------------------------------------

struct PlaybackCase {
  const char *name;
  const char *caps;  // of a capsfilter between the two, or "" for none
  int samples_per_buffer;
  int buffers;
};

const PlaybackCase kPlaybackCases[] = {
    // Buffers that straddle the segments, in the format both sides prefer.
    {"Default", "", 1024, 12},
    {"S32Stereo22050",
     "audio/x-raw-int, width=(int)32, depth=(int)32, signed=(boolean)true, rate=(int)22050, "
     "channels=(int)2",
     300, 15},
    {"F32Mono8000", "audio/x-raw-float, width=(int)32, rate=(int)8000, channels=(int)1", 100, 20},
    {"F64Stereo48000", "audio/x-raw-float, width=(int)64, rate=(int)48000, channels=(int)2", 480,
     20},
};

class PlaybackTest : public AudioPipelineTest, public ::testing::WithParamInterface<PlaybackCase> {
 protected:
  static std::string upstream(const PlaybackCase &c) {
    std::string description = "audiotestsrc num-buffers=" + std::to_string(c.buffers) +
                              " samplesperbuffer=" + std::to_string(c.samples_per_buffer);
    if (*c.caps)
      description += std::string(" ! capsfilter caps=\"") + c.caps + "\"";
    return description;
  }
};

TEST_P(PlaybackTest, PlaysWhatAudioTestSrcMakesInWholeSegmentsOnItsOwnClock) {
  const PlaybackCase &c = GetParam();
  // The whole stream fits the ring buffer: the sink plays it from its start, however slow
  // this machine.
  LaunchPipeline p(upstream(c) + " ! testaudiosink name=sink buffer-time=1000000 " + kSinkLatency);
  ASSERT_EQ(p.play_to_end(), "");
  const AudioSinkLog at_eos = pmf::test::test_audio_sink_log(p.sink());
  expect_runs_on_sink_clock(p);
  // The sink's clock reached the end of the stream.
  const PmfClockTime duration = pmf_util_uint64_scale(
      static_cast<guint64>(c.buffers) * static_cast<guint64>(c.samples_per_buffer), PMF_SECOND,
      static_cast<guint64>(at_eos.rate));
  EXPECT_GE(pmf_clock_get_time(PMF_BASE_AUDIO_SINK(p.sink())->provided_clock), duration);

  pmf::CapsRef caps = negotiated_caps(p.sink(), "sink");
  ASSERT_TRUE(caps);
  expect_played(at_eos, produced_by(upstream(c), caps.get()));
  EXPECT_EQ(at_eos.prepares, 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlaybackTest, ::testing::ValuesIn(kPlaybackCases),
                         pmf::test::CaseName());

// Pushed, the streaming thread waits for room in the ring buffer when the pause comes; pulled,
// the device stops pulling.
class PauseTest : public AudioPipelineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PauseTest, PausingAndResumingMidStreamLosesNothing) {
  const bool pull = GetParam();
  // 600 ms through a ring buffer of 200 ms.
  const std::string upstream = pull ? "audiotestsrc can-activate-pull=true num-buffers=60"
                                    : "audiotestsrc num-buffers=60 samplesperbuffer=441";
  LaunchPipeline p(upstream + " ! testaudiosink name=sink buffer-time=200000 " + kSinkLatency +
                   (pull ? " can-activate-pull=true" : ""));
  PmfClock *sink_clock = PMF_BASE_AUDIO_SINK(p.sink())->provided_clock;
  ASSERT_NE(pmf_element_set_state(p.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  g_usleep(150 * 1000);
  ASSERT_NE(pmf_element_set_state(p.pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  ASSERT_NE(pmf_element_get_state(p.pipeline(), nullptr, nullptr, pmf::test::bound(5 * PMF_SECOND)),
            PMF_STATE_CHANGE_FAILURE);
  const PmfClockTime paused_at = pmf_clock_get_time(sink_clock);
  EXPECT_GT(paused_at, 0u);
  g_usleep(50 * 1000);
  EXPECT_EQ(pmf_clock_get_time(sink_clock), paused_at) << "the clock ran while paused";

  ASSERT_EQ(p.play_to_end(), "");
  const AudioSinkLog at_eos = pmf::test::test_audio_sink_log(p.sink());
  EXPECT_EQ(PMF_BASE_SINK(p.sink())->pad_mode, pull ? PMF_ACTIVATE_PULL : PMF_ACTIVATE_PUSH);
  expect_runs_on_sink_clock(p);
  pmf::CapsRef caps = negotiated_caps(p.sink(), "sink");
  ASSERT_TRUE(caps);
  ASSERT_GT(at_eos.rate, 0);
  // Pulled, each buffer of the source is one segment.
  const std::string reference = pull ? "audiotestsrc num-buffers=1 samplesperbuffer=" +
                                           std::to_string(60 * (at_eos.rate / 100))
                                     : upstream;
  expect_played(at_eos, produced_by(reference, caps.get()));
  EXPECT_GE(at_eos.resets, 1u);  // the pause let go of the device
}

INSTANTIATE_TEST_SUITE_P(PushAndPull, PauseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param_info) {
                           return std::string(param_info.param ? "Pulled" : "Pushed");
                         });

// A flushing seek drops what the ring buffer holds; the sink goes on with the samples from the
// new position, whole, on a clock that never jumps. Paused, it plays only those; playing, it
// played the start of the stream before them.
class SeekTest : public AudioPipelineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SeekTest, GoesOnWithTheSamplesFromTheNewPosition) {
  const bool playing = GetParam();
  // Not a whole number of periods a second: the samples at 1 s are not those at 0.
  const std::string upstream = "audiotestsrc samplesperbuffer=441 freq=333.3";
  constexpr PmfClockTime kStart = PMF_SECOND, kStop = 1300 * PMF_MSECOND;
  LaunchPipeline p(upstream + " ! testaudiosink name=sink buffer-time=200000 " + kSinkLatency);
  if (playing) {
    ASSERT_NE(pmf_element_set_state(p.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    g_usleep(150 * 1000);
  } else {
    ASSERT_TRUE(p.preroll());
  }
  ASSERT_TRUE(p.seek(kStart, kStop));
  ASSERT_EQ(p.play_to_end(), "");
  const AudioSinkLog at_eos = pmf::test::test_audio_sink_log(p.sink());
  expect_segments_on_clock(at_eos);

  pmf::CapsRef caps = negotiated_caps(p.sink(), "sink");
  ASSERT_TRUE(caps);
  CapturePipeline reference(upstream, caps.get());
  ASSERT_TRUE(reference.preroll());
  ASSERT_TRUE(reference.seek(kStart, kStop));
  ASSERT_EQ(reference.play_to_end(), "");
  const std::vector<guint8> seeked = joined_buffers(reference.buffers());
  const std::vector<guint8> from_start = produced_by(upstream + " num-buffers=100", caps.get());

  const std::vector<guint8> played = joined(at_eos.segments);
  const auto at = std::search(played.begin(), played.end(), seeked.begin(), seeked.end());
  ASSERT_TRUE(at != played.end()) << "the samples from the seek position were not played whole";
  EXPECT_TRUE(is_silence(at + static_cast<std::ptrdiff_t>(seeked.size()), played.end()));
  if (!playing) {
    EXPECT_TRUE(at == played.begin());
    return;
  }
  // Before them: the start of the stream, then at most silence.
  const auto before = std::mismatch(played.begin(), at, from_start.begin(), from_start.end());
  EXPECT_GT(before.first - played.begin(), 0);
  EXPECT_TRUE(is_silence(before.first, at))
      << "not the start of the stream before the seek, from byte "
      << (before.first - played.begin());
}

INSTANTIATE_TEST_SUITE_P(PausedAndPlaying, SeekTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param_info) {
                           return std::string(param_info.param ? "Playing" : "Paused");
                         });

TEST_F(AudioPipelineTest, PullsSegmentsFromAudioTestSrcWhenUpstreamAllows) {
  // Twenty pulls of one segment each, then the end of the stream.
  LaunchPipeline p(
      "audiotestsrc can-activate-pull=true num-buffers=20 ! testaudiosink name=sink "
      "can-activate-pull=true " +
      kSinkLatency);
  ASSERT_EQ(p.play_to_end(), "");
  const AudioSinkLog at_eos = pmf::test::test_audio_sink_log(p.sink());
  EXPECT_EQ(PMF_BASE_SINK(p.sink())->pad_mode, PMF_ACTIVATE_PULL);
  expect_runs_on_sink_clock(p);

  pmf::CapsRef caps = negotiated_caps(p.sink(), "sink");
  ASSERT_TRUE(caps);
  ASSERT_GT(at_eos.rate, 0);
  const std::string one_buffer =
      "audiotestsrc num-buffers=1 samplesperbuffer=" + std::to_string(20 * (at_eos.rate / 100));
  expect_played(at_eos, produced_by(one_buffer, caps.get()));
}

TEST_F(AudioPipelineTest, EndsAPulledStreamOnceItsLastSamplesWerePlayed) {
  // Numbered bytes in the sink's own choice of format, 16-bit stereo at 44100 Hz: 1764 bytes
  // a segment. The last pull comes back short, 100 bytes into the fourth segment.
  ASSERT_TRUE(pmf_element_register(nullptr, "testrangesrc", PMF_RANK_NONE,
                                   pmf::test::test_range_src_get_type()));
  constexpr guint kSegmentBytes = 1764;
  constexpr guint kStreamBytes = 3 * kSegmentBytes + 100;
  LaunchPipeline p("testrangesrc size=" + std::to_string(kStreamBytes) +
                   " ! testaudiosink name=sink can-activate-pull=true " + kSinkLatency);
  ASSERT_EQ(p.play_to_end(), "");
  const AudioSinkLog at_eos = pmf::test::test_audio_sink_log(p.sink());
  ASSERT_EQ(at_eos.segsize, static_cast<gint>(kSegmentBytes));
  std::vector<guint8> stream(kStreamBytes);
  for (guint i = 0; i < kStreamBytes; i++)
    stream[i] = static_cast<guint8>(i & 0xff);
  expect_played(at_eos, stream);
}

// --- the recording device into fakesink ------------------------------------------------------

// The buffers "fakesink" handed off.
struct Handoffs {
  Handoffs() { g_mutex_init(&lock); }
  ~Handoffs() { g_mutex_clear(&lock); }
  std::vector<pmf::MiniObjectRef<PmfBuffer>> take() {
    pmf::MutexGuard guard(&lock);
    return std::move(buffers);
  }

  GMutex lock;  // guards buffers
  std::vector<pmf::MiniObjectRef<PmfBuffer>> buffers;
};

void on_handoff(PmfElement *, PmfBuffer *buffer, PmfPad *, gpointer data) noexcept {
  auto *handoffs = static_cast<Handoffs *>(data);
  pmf::MutexGuard guard(&handoffs->lock);
  handoffs->buffers.emplace_back(pmf::kNewRef, buffer);
}

TEST_F(AudioPipelineTest, RecordsIntoFakeSinkUntilTheLastBuffer) {
  Handoffs handoffs;  // outlives the pipeline
  LaunchPipeline p(
      "testaudiodevsrc name=src num-buffers=10 latency-time=10000 ! fakesink "
      "name=sink signal-handoffs=true");
  g_signal_connect(p.sink(), "handoff", G_CALLBACK(on_handoff), &handoffs);
  ASSERT_EQ(p.play_to_end(), "");
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_pipeline_get_clock(PMF_PIPELINE(p.pipeline())));
  EXPECT_EQ(clock.get(), PMF_BASE_AUDIO_SRC(p.element("src"))->clock);
  ASSERT_EQ(pmf_element_set_state(p.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);

  // One segment a buffer, the samples recorded one after the other, stamped by the clock of
  // the source.
  const std::vector<pmf::MiniObjectRef<PmfBuffer>> buffers = handoffs.take();
  ASSERT_EQ(buffers.size(), 10u);
  for (std::size_t i = 0; i < buffers.size(); i++) {
    PmfBuffer *buffer = buffers[i].get();
    ASSERT_EQ(PMF_BUFFER_SIZE(buffer), 80 * sizeof(gint16)) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer), kSegmentTime) << i;
    if (i > 0) {
      EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), PMF_BUFFER_OFFSET(buffers[i - 1].get()) + 80) << i;
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer) - PMF_BUFFER_TIMESTAMP(buffers[i - 1].get()),
                kSegmentTime)
          << i;
    }
    for (guint s = 0; s < 80; s++) {
      gint16 sample;
      memcpy(&sample, PMF_BUFFER_DATA(buffer) + s * sizeof sample, sizeof sample);
      ASSERT_EQ(sample, static_cast<gint16>(PMF_BUFFER_OFFSET(buffer) + s + 1)) << i;
    }
  }
}

}  // namespace
