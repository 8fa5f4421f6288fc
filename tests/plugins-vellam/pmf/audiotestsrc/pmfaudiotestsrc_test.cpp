// "audiotestsrc" through real pipelines: the waves' sample values at known points in every
// sample format, noises within the volume, timestamps from sample counts, end of stream, live
// mode, seeking and pull mode.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>

#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_base.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_enum.h"
#include "tests/support/pmf_test_pads.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace pmf::audiotestsrc::test {
namespace {

using pmf::test::CapturePipeline;

constexpr double kVolume = 0.8;  // the default

using pmf::test::SampleFormat;
const auto &kFormats = pmf::test::kSampleFormats;
constexpr auto caps_of = pmf::test::sample_caps;  // in host byte order (transfer full)

// Sample |frame| of channel |channel| in |buffer|, on a scale where full scale is 1.
double sample_at(const SampleFormat &format, int channels, const PmfBuffer *buffer, guint frame,
                 int channel) {
  return pmf::test::read_sample(
      format, PMF_BUFFER_DATA(buffer) + (frame * channels + channel) * format.bytes);
}

// How close a sample must be: one step of an integer format.
double tolerance(const SampleFormat &format) {
  return format.is_float ? 1e-6 : 1.0 / ((1u << (8 * format.bytes - 1)) - 1);
}

std::vector<MiniObjectRef<PmfBuffer>> run(const std::string &upstream, const PmfCaps *caps) {
  CapturePipeline pipeline(upstream, caps);
  EXPECT_EQ(pipeline.play_to_end(), "");
  return pipeline.buffers();
}

// The waves at 8000 Hz and 1000 Hz: eight samples a period, so that samples fall on the
// quarter periods.
struct WavePoint {
  const char *wave;
  guint frame;
  double value;  // in units of the volume
};
const WavePoint kWavePoints[] = {
    {"sine", 0, 0.0},
    {"sine", 2, 1.0},
    {"sine", 6, -1.0},
    {"sine", 1, M_SQRT1_2},
    {"square", 1, 1.0},
    {"square", 3, 1.0},
    {"square", 5, -1.0},
    {"square", 7, -1.0},
    {"saw", 0, 0.0},
    {"saw", 2, 0.5},
    {"saw", 6, -0.5},
    {"triangle", 2, 1.0},
    {"triangle", 4, 0.0},
    {"triangle", 6, -1.0},
    {"silence", 0, 0.0},
    {"silence", 3, 0.0},
    {"sine-table", 2, 1.0},
    {"sine-table", 6, -1.0},
    // A period at the start of each second, silence for the rest of it.
    {"ticks", 2, 1.0},
    {"ticks", 100, 0.0},
    {"ticks", 8002, 1.0},
    {"ticks", 8010, 0.0},
};

class Waves : public ::testing::TestWithParam<SampleFormat> {};

TEST_P(Waves, HaveTheirValuesAtKnownPoints) {
  const SampleFormat &format = GetParam();
  CapsRef caps = caps_of(format, 8000, 2);
  for (const char *wave : {"sine", "square", "saw", "triangle", "silence", "sine-table", "ticks"}) {
    SCOPED_TRACE(wave);
    auto buffers =
        run(std::string("audiotestsrc num-buffers=1 samplesperbuffer=16000 freq=1000 wave=") + wave,
            caps.get());
    ASSERT_EQ(buffers.size(), 1u);
    ASSERT_EQ(PMF_BUFFER_SIZE(buffers[0].get()), 16000u * 2 * format.bytes);
    for (const WavePoint &point : kWavePoints) {
      if (std::strcmp(point.wave, wave) != 0)
        continue;
      for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(sample_at(format, 2, buffers[0].get(), point.frame, channel),
                    point.value * kVolume, tolerance(format))
            << "frame " << point.frame << ", channel " << channel;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AudioTestSrc, Waves, ::testing::ValuesIn(kFormats),
                         [](const auto &param) { return std::string(param.param.name); });

// Every noise stays within the volume, moves, and has no offset to speak of.
TEST(AudioTestSrc, NoisesStayWithinTheVolume) {
  const SampleFormat &f64 = kFormats[3];
  CapsRef caps = caps_of(f64, 44100, 1);
  for (const char *wave :
       {"white-noise", "pink-noise", "gaussian-noise", "red-noise", "blue-noise", "violet-noise"}) {
    SCOPED_TRACE(wave);
    auto buffers = run(
        std::string("audiotestsrc num-buffers=1 samplesperbuffer=44100 volume=0.5 wave=") + wave,
        caps.get());
    ASSERT_EQ(buffers.size(), 1u);
    double sum = 0.0, squares = 0.0;
    for (guint i = 0; i < 44100; ++i) {
      const double v = sample_at(f64, 1, buffers[0].get(), i, 0);
      ASSERT_LE(std::abs(v), 0.5);
      sum += v;
      squares += v * v;
    }
    const double mean = sum / 44100;
    EXPECT_GT(std::sqrt(squares / 44100 - mean * mean), 0.01);
    // A random walk may wander off.
    if (std::strcmp(wave, "red-noise") != 0) {
      EXPECT_LT(std::abs(mean), 0.05);
    }
  }
}

// Timestamps and durations come from the number of frames made (rounding down to the
// nanosecond); offsets count frames; "timestamp-offset" moves every timestamp.
TEST(AudioTestSrc, TimestampsFollowTheSampleCount) {
  CapsRef caps = caps_of(kFormats[0], 48000, 1);
  auto buffers =
      run("audiotestsrc num-buffers=4 samplesperbuffer=1000 timestamp-offset=5", caps.get());
  ASSERT_EQ(buffers.size(), 4u);
  for (guint64 n = 0; n < 4; ++n) {
    const PmfBuffer *buffer = buffers[n].get();
    const guint64 start = pmf_util_uint64_scale(n * 1000, PMF_SECOND, 48000);
    const guint64 end = pmf_util_uint64_scale((n + 1) * 1000, PMF_SECOND, 48000);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), 5 + start);
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer), end - start);
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), n * 1000);
    EXPECT_EQ(PMF_BUFFER_OFFSET_END(buffer), (n + 1) * 1000);
  }
}

// Left to choose, the source makes 16-bit mono at 44100 Hz, 1024 frames a buffer.
TEST(AudioTestSrc, FixatesToItsDefaults) {
  CapturePipeline pipeline("audiotestsrc num-buffers=2");
  ASSERT_EQ(pipeline.play_to_end(), "");
  auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 2u);
  CapsRef expected = caps_of(kFormats[0], 44100, 1);
  EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(buffers[0].get()), expected.get()));
  EXPECT_EQ(PMF_BUFFER_SIZE(buffers[0].get()), 2048u);
}

// A live source does not preroll, and produces once playing.
TEST(AudioTestSrc, LiveSourceDoesNotPreroll) {
  CapturePipeline pipeline("audiotestsrc is-live=true num-buffers=3 samplesperbuffer=441");
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED),
            PMF_STATE_CHANGE_NO_PREROLL);
  EXPECT_TRUE(pipeline.buffers().empty());
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(pipeline.buffers().size(), 3u);
}

// A flushing seek in time starts at the frame of the seek position, with the tone's phase
// where it would have been; the segment's stop cuts the last buffer and ends the stream.
TEST(AudioTestSrc, SeeksInTime) {
  const SampleFormat &f64 = kFormats[3];
  CapsRef caps = caps_of(f64, 8000, 1);
  CapturePipeline pipeline("audiotestsrc samplesperbuffer=1000 freq=1000", caps.get());
  ASSERT_TRUE(pipeline.preroll());
  ASSERT_TRUE(pipeline.seek(PMF_SECOND, PMF_SECOND + 450 * PMF_MSECOND));
  ASSERT_EQ(pipeline.play_to_end(), "");
  auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 4u);
  for (guint64 n = 0; n < 4; ++n) {
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffers[n].get()), 8000 + n * 1000);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[n].get()), PMF_SECOND + n * 125 * PMF_MSECOND);
  }
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(buffers[3].get()), 11600u);
  EXPECT_EQ(PMF_BUFFER_SIZE(buffers[3].get()), 600u * 8u);
  EXPECT_NEAR(sample_at(f64, 1, buffers[0].get(), 2, 0), kVolume, 1e-9);
}

// The source alone, pushing into a test pad that keeps its buffers and new segments.
class SourceBetweenTestPads {
 public:
  // |sink_caps| are the caps the test pad takes.
  explicit SourceBetweenTestPads(const std::string &sink_caps) {
    src_ = PMF_ELEMENT(pmf_object_ref_sink(pmf_element_factory_make("audiotestsrc", nullptr)));
    sink_ = pmf::test::make_pad_from_template("sink", PMF_PAD_SINK, sink_caps.c_str());
    pmf_pad_set_element_private(sink_.get(), this);
    pmf_pad_set_chain_function(sink_.get(), chain);
    pmf_pad_set_event_function(sink_.get(), event);
    ObjectRef<PmfPad> src_pad(kAdopt, pmf_element_get_static_pad(src_, "src"));
    EXPECT_EQ(pmf_pad_link(src_pad.get(), sink_.get()), PMF_PAD_LINK_OK);
    pmf_pad_set_active(sink_.get(), TRUE);
  }
  ~SourceBetweenTestPads() {
    pmf_element_set_state(src_, PMF_STATE_NULL);
    pmf_pad_set_active(sink_.get(), FALSE);
    pmf_object_unref(src_);
  }
  SourceBetweenTestPads(const SourceBetweenTestPads &) = delete;
  SourceBetweenTestPads &operator=(const SourceBetweenTestPads &) = delete;

  PmfElement *src() const { return src_; }
  bool wait_eos() {
    return pmf::test::eventually([this] {
      std::lock_guard guard(lock_);
      return eos_;
    });
  }
  std::vector<MiniObjectRef<PmfBuffer>> buffers() {
    std::lock_guard guard(lock_);
    return buffers_;
  }
  std::vector<PmfSegment> segments() {
    std::lock_guard guard(lock_);
    return segments_;
  }

 private:
  static SourceBetweenTestPads *of(PmfPad *pad) {
    return static_cast<SourceBetweenTestPads *>(pmf_pad_get_element_private(pad));
  }
  static PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
    SourceBetweenTestPads *self = of(pad);
    std::lock_guard guard(self->lock_);
    self->buffers_.emplace_back(kAdopt, buffer);
    return PMF_FLOW_OK;
  }
  static gboolean event(PmfPad *pad, PmfEvent *event) noexcept {
    SourceBetweenTestPads *self = of(pad);
    MiniObjectRef<PmfEvent> owned(kAdopt, event);
    std::lock_guard guard(self->lock_);
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
      self->eos_ = true;
    } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
      PmfSegment segment;
      pmf_segment_init(&segment, PMF_FORMAT_UNDEFINED);
      gboolean update;
      pmf_event_parse_new_segment_full(event, &update, &segment.rate, &segment.applied_rate,
                                       &segment.format, &segment.start, &segment.stop,
                                       &segment.time);
      self->segments_.push_back(segment);
    }
    return TRUE;
  }

  PmfElement *src_;
  pmf::test::PadRef sink_;
  std::mutex lock_;
  std::vector<MiniObjectRef<PmfBuffer>> buffers_;
  std::vector<PmfSegment> segments_;
  bool eos_ = false;
};

// Played backwards, the buffers run from the segment's stop back to its start, each a run of
// samples in forward order with the values the tone has at those frames; the first buffer
// played is cut where the stop falls; timestamps fall and the last one is the start.
TEST(AudioTestSrc, PlaysBackwardsFromTheStopToTheStart) {
  const SampleFormat &f64 = kFormats[3];
  SourceBetweenTestPads between(pmf::test::sample_caps_string(f64, 8000, 1));
  g_object_set(between.src(), "samplesperbuffer", 1000, "freq", 1000.0, nullptr);
  ASSERT_TRUE(pmf_element_send_event(
      between.src(),
      pmf_event_new_seek(-1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET, PMF_SECOND,
                         PMF_SEEK_TYPE_SET, PMF_SECOND + 450 * PMF_MSECOND)));
  ASSERT_NE(pmf_element_set_state(between.src(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(between.wait_eos());

  const std::vector<PmfSegment> segments = between.segments();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].rate, -1.0);
  EXPECT_EQ(segments[0].start, static_cast<gint64>(PMF_SECOND));
  EXPECT_EQ(segments[0].stop, static_cast<gint64>(PMF_SECOND + 450 * PMF_MSECOND));
  EXPECT_EQ(segments[0].time, static_cast<gint64>(PMF_SECOND));

  // Frames 8000 to 11600: 1000 frames a buffer from the stop, 600 left for the last.
  const guint64 kFirst[] = {10600, 9600, 8600, 8000};
  const auto buffers = between.buffers();
  ASSERT_EQ(buffers.size(), 4u);
  for (guint n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const PmfBuffer *buffer = buffers[n].get();
    const guint64 first = kFirst[n];
    const guint64 frames = n < 3 ? 1000 : 600;
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), first);
    EXPECT_EQ(PMF_BUFFER_OFFSET_END(buffer), first + frames);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), pmf_util_uint64_scale(first, PMF_SECOND, 8000));
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer), frames * PMF_SECOND / 8000);
    EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT));
    ASSERT_EQ(PMF_BUFFER_SIZE(buffer), frames * 8);
    for (guint i = 0; i < frames; ++i) {
      const double phase = 2.0 * M_PI * 1000.0 * static_cast<double>(first + i) / 8000.0;
      ASSERT_NEAR(sample_at(f64, 1, buffer, i, 0), kVolume * std::sin(phase), 1e-6)
          << "frame " << first + i;
    }
  }
}

// A seek that only turns the rate negative plays back from where the stream got to down to
// the start of the segment.
TEST(AudioTestSrc, TurningBackPlaysFromWhereTheStreamGotTo) {
  const SampleFormat &s16 = kFormats[0];
  SourceBetweenTestPads between(pmf::test::sample_caps_string(s16, 8000, 1));
  g_object_set(between.src(), "samplesperbuffer", 800, nullptr);
  ASSERT_TRUE(pmf_element_send_event(
      between.src(),
      pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET, PMF_SECOND,
                         PMF_SEEK_TYPE_SET, 2 * PMF_SECOND)));
  ASSERT_NE(pmf_element_set_state(between.src(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(between.wait_eos());
  ASSERT_EQ(between.buffers().size(), 10u);

  ASSERT_TRUE(pmf_element_send_event(
      between.src(), pmf_event_new_seek(-1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                        PMF_SEEK_TYPE_NONE, 0, PMF_SEEK_TYPE_NONE, 0)));
  ASSERT_TRUE(pmf::test::eventually([&] { return between.buffers().size() == 20u; }));
  const std::vector<PmfSegment> segments = between.segments();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[1].rate, -1.0);
  EXPECT_EQ(segments[1].start, static_cast<gint64>(PMF_SECOND));
  EXPECT_EQ(segments[1].stop, static_cast<gint64>(2 * PMF_SECOND));
  EXPECT_EQ(segments[1].time, static_cast<gint64>(PMF_SECOND));
  const auto buffers = between.buffers();
  for (guint n = 10; n < 20; ++n)
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffers[n].get()), 8000 + (19 - n) * 800u) << n;
}

// With "can-activate-pull" a sink can drive the source, whose byte offsets choose the
// frames; without "can-activate-push" a pushing pipeline cannot start.
TEST(AudioTestSrc, PullModeAndPushModeAsAllowed) {
  static const bool registered = pmf_element_register(nullptr, "testbasesink", PMF_RANK_NONE,
                                                      pmf::test::test_base_sink_get_type());
  ASSERT_TRUE(registered);
  GError *error = nullptr;
  PmfElement *made = pmf_parse_launch(
      "audiotestsrc can-activate-pull=true can-activate-push=false num-buffers=3 ! "
      "testbasesink name=sink can-activate-pull=true sync=false",
      &error);
  GErrorPtr owned_error(error);
  ASSERT_TRUE(made) << error->message;
  ObjectRef<PmfElement> pipeline(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(made)));
  ObjectRef<PmfElement> sink(kAdopt, pmf_bin_get_by_name(PMF_BIN(pipeline.get()), "sink"));
  ASSERT_NE(pmf_element_set_state(pipeline.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(pmf::test::test_base_sink_wait_renders(sink.get(), 3));
  // Pulling, the sink chose the format; the source makes its buffers in it.
  ObjectRef<PmfPad> sink_pad(kAdopt, pmf_element_get_static_pad(sink.get(), "sink"));
  CapsRef caps(kAdopt, pmf_pad_get_negotiated_caps(sink_pad.get()));
  ASSERT_TRUE(caps);
  gint rate = 0;
  ASSERT_TRUE(pmf_structure_get_int(pmf_caps_get_structure(caps.get(), 0), "rate", &rate));
  pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);
  auto records = pmf::test::test_base_sink_records(sink.get());
  std::vector<guint64> offsets;
  for (const auto &record : records) {
    if (!record.preroll)
      offsets.push_back(record.offset);
  }
  ASSERT_EQ(offsets.size(), 3u);
  // The sink reads blocks of bytes: 16-bit mono frames are two bytes each.
  EXPECT_EQ(offsets[0], 0u);
  EXPECT_GT(offsets[1], 0u);
  EXPECT_EQ(offsets[2], 2 * offsets[1]);
  EXPECT_EQ(records.back().timestamp, pmf_util_uint64_scale(offsets[2], PMF_SECOND, rate));

  CapturePipeline push_only("audiotestsrc can-activate-push=false num-buffers=1");
  EXPECT_NE(push_only.play_to_end(), "");
}

// "num-buffers" ends the stream after that many buffers.
TEST(AudioTestSrc, NumBuffersEndsTheStream) {
  CapturePipeline pipeline("audiotestsrc num-buffers=7 samplesperbuffer=64 wave=7");
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(pipeline.buffers().size(), 7u);
}

TEST(AudioTestSrc, WavesByNumberAndNick) {
  PmfElement *made = pmf_element_factory_make("audiotestsrc", nullptr);
  ASSERT_TRUE(made);
  ObjectRef<PmfElement> src(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(made)));
  const pmf::test::EnumNick kNicks[] = {
      {"sine", 0},          {"square", 1},         {"saw", 2},        {"triangle", 3},
      {"silence", 4},       {"white-noise", 5},    {"pink-noise", 6}, {"sine-table", 7},
      {"ticks", 8},         {"gaussian-noise", 9}, {"red-noise", 10}, {"blue-noise", 11},
      {"violet-noise", 12},
  };
  EXPECT_TRUE(pmf::test::enum_property_has_values(src.get(), "wave", kNicks));
  gdouble freq = 0.0, volume = 0.0;
  gint samples = 0;
  g_object_get(src.get(), "freq", &freq, "volume", &volume, "samplesperbuffer", &samples, NULL);
  EXPECT_EQ(freq, 440.0);
  EXPECT_EQ(volume, kVolume);
  EXPECT_EQ(samples, 1024);
}

}  // namespace
}  // namespace pmf::audiotestsrc::test
