// "legacyresample" between test pads and in real pipelines: 44.1 kHz into 48 kHz caps in every
// sample format (sample counts, continuous times and offsets, the tail at end of stream, the
// tone kept), gaps and flushes, untimestamped input, the latency answer, passthrough, caps
// changed mid-stream, and caps refused at negotiation.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>

#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace pmf::legacyresample::test {
namespace {

using BufferRef = MiniObjectRef<PmfBuffer>;

using pmf::test::SampleFormat;
// Both names refer to entries of the shared format table by position, so a reordering of that
// table changes which format the tests below run on. Some of them count bytes on this basis: a
// mono frame is 2 bytes for kS16 and 4 for kF32.
const SampleFormat &kS16 = pmf::test::kSampleFormats[0];
const SampleFormat &kF32 = pmf::test::kSampleFormats[2];

std::string caps_string(const SampleFormat &format, int rate, int channels) {
  return pmf::test::sample_caps_string(format, rate, channels);
}

CapsRef caps_of(const std::string &text) {
  return CapsRef(kAdopt, pmf_caps_from_string(text.c_str()));
}

// At 1000 Hz one period is exactly 48 frames at 48 kHz, which lets tone_amplitude() cut the output
// into whole periods.
constexpr double kTone = 1000.0;
constexpr double kAmplitude = 0.5;
// A tenth of a second is a whole number of frames at the rates used with it: 4410 at 44.1 kHz,
// 4800 at 48 kHz and 3200 at 32 kHz. Expected offsets can therefore be written as exact multiples.
const PmfClockTime kTenth = PMF_SECOND / 10;

// The caps the test sink pad takes; its getcaps answers them.
PmfCaps *sink_caps = nullptr;
// Events that reached the sink pad, in order of arrival. The list owns them until TearDown()
// releases them.
std::vector<PmfEvent *> sink_events;

// Pad functions are plain function pointers, so they reach the caps through a global and not
// through the fixture. The caller receives a reference of its own; sink_caps keeps the one that
// start() created.
PmfCaps *sink_getcaps(PmfPad *) noexcept {
  return pmf_caps_ref(sink_caps);
}

// Caps need only overlap with sink_caps, so a range or one of several structures is enough for a
// buffer to be taken.
gboolean sink_acceptcaps(PmfPad *, PmfCaps *caps) noexcept {
  return pmf_caps_can_intersect(sink_caps, caps);
}

// Keeps the event instead of releasing it, so that a test can look at its type after the push has
// returned.
gboolean sink_event(PmfPad *, PmfEvent *event) noexcept {
  sink_events.push_back(event);
  return TRUE;
}

// Upstream of the element answers latency queries: not live, 1 ms to 1 s.
gboolean upstream_query(PmfPad *, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return FALSE;
  // added_latency() subtracts exactly these two figures again, so the two places have to change
  // together.
  pmf_query_set_latency(query, FALSE, PMF_MSECOND, PMF_SECOND);
  return TRUE;
}

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

class Harness : public ::testing::Test {
 protected:
  // The element between test pads; the sink pad takes |downstream| caps.
  void start(const std::string &downstream) {
    // The caps must exist before the pads are linked and activated, since negotiation can call
    // sink_getcaps(), which takes a reference on them.
    sink_caps = pmf_caps_from_string(downstream.c_str());
    element_ = pmf_check_setup_element("legacyresample");
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    src_ = pmf_check_setup_src_pad(element_, &src_template, nullptr);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, nullptr);
    pmf_pad_set_getcaps_function(sink_, sink_getcaps);
    pmf_pad_set_acceptcaps_function(sink_, sink_acceptcaps);
    pmf_pad_set_event_function(sink_, sink_event);
    // The query function sits on the test's source pad because a latency query asked on the
    // element's own source pad travels upstream to its peer there.
    pmf_pad_set_query_function(src_, upstream_query);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }

  void TearDown() override {
    // A test that never called start() has nothing to release.
    if (!element_)
      return;
    pmf_check_drop_buffers();
    for (PmfEvent *event : sink_events)
      pmf_event_unref(event);
    sink_events.clear();
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    pmf_element_set_bus(element_, nullptr);
    // Queued messages hold references to the element that posted them, so the bus is emptied
    // before the element itself is torn down.
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_check_teardown_element(element_);
    pmf_object_unref(bus_);
    pmf_caps_unref(sink_caps);
    // The pointer outlives the fixture, so it is cleared to leave no released caps behind for the
    // next test.
    sink_caps = nullptr;
  }

  // Pushes |frames| frames of the tone, starting at frame |first| of it, with |caps| and the
  // given times.
  PmfFlowReturn push_tone(const SampleFormat &format, const std::string &caps, int rate,
                          int channels, guint64 first, int frames, PmfClockTime timestamp,
                          PmfClockTime duration) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(frames * channels * format.bytes));
    for (int i = 0; i < frames; ++i) {
      // The phase comes from the absolute frame number, first + i, so buffers pushed one after
      // another form a single unbroken sine. A phase that restarted in each buffer would add jumps
      // and disturb the amplitude measured later.
      const double value =
          kAmplitude * std::sin(2.0 * G_PI * kTone * double(first + guint64(i)) / rate);
      // Channels are interleaved and carry the same value. In 16-bit stereo, channel 1 of frame 3
      // is written at byte (3 * 2 + 1) * 2 = 14.
      for (int c = 0; c < channels; ++c)
        pmf::test::write_sample(format, PMF_BUFFER_DATA(buffer) + (i * channels + c) * format.bytes,
                                value);
    }
    CapsRef buffer_caps = caps_of(caps);
    pmf_buffer_set_caps(buffer, buffer_caps.get());
    PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
    PMF_BUFFER_DURATION(buffer) = duration;
    // The push takes over the buffer whatever it returns, so there is nothing to release here.
    return pmf_pad_push(src_, buffer);
  }

  // Tenths of a second of the tone at 44100 Hz from |first_tenth|, timestamped.
  void push_tenths(const SampleFormat &format, int channels, int first_tenth, int count) {
    const std::string caps = caps_string(format, 44100, channels);
    for (int t = first_tenth; t < first_tenth + count; ++t) {
      // Tone position and timestamp both follow from t: tenth 3 starts at frame 13230 and at 300
      // ms. Skipping tenths between two calls therefore makes a real gap in the input.
      ASSERT_EQ(
          push_tone(format, caps, 44100, channels, guint64(t) * 4410, 4410, t * kTenth, kTenth),
          PMF_FLOW_OK);
    }
  }

  void send(PmfEvent *event) { ASSERT_TRUE(pmf_pad_push_event(src_, event)); }
  void send_time_segment() {
    // An open-ended segment from 0 at normal rate: a stop of -1 means that no end is known.
    send(pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }

  std::vector<BufferRef> output() const {
    std::vector<BufferRef> out;
    // The check library collects what its sink pad receives in the global list named buffers. Each
    // entry gets a further reference here, so the returned vector stays valid when that list is
    // dropped.
    for (GList *l = buffers; l; l = l->next)
      out.emplace_back(kNewRef, PMF_BUFFER(l->data));
    return out;
  }

  PmfElement *element_ = nullptr;
  PmfBus *bus_ = nullptr;
  PmfPad *src_ = nullptr;
  PmfPad *sink_ = nullptr;
};

// |frame_bytes| covers all channels: 4 for 16-bit stereo. The division discards an incomplete
// frame at the end of a buffer.
guint64 frames_in(const std::vector<BufferRef> &out, int frame_bytes) {
  guint64 frames = 0;
  for (const BufferRef &buffer : out)
    frames += PMF_BUFFER_SIZE(buffer.get()) / guint(frame_bytes);
  return frames;
}

// Each buffer of |out| up to |end| starts where the one before ended, in time and in offsets.
void expect_continuous(const std::vector<BufferRef> &out, std::size_t end = SIZE_MAX) {
  // The comparison is exact, to the nanosecond. |end| is exclusive, so a caller can check one
  // stretch and stop before an intended gap. Lists of fewer than two buffers pass without a check.
  for (std::size_t i = 1; i < MIN(out.size(), end); ++i) {
    const PmfBuffer *prev = out[i - 1].get();
    const PmfBuffer *cur = out[i].get();
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(cur), PMF_BUFFER_TIMESTAMP(prev) + PMF_BUFFER_DURATION(prev))
        << "buffer " << i;
    EXPECT_EQ(PMF_BUFFER_OFFSET(cur), PMF_BUFFER_OFFSET_END(prev)) << "buffer " << i;
  }
}

// Amplitude of the tone in channel |channel| of the frames from |skip| on, at |rate|, found by
// projecting on a sine and a cosine over whole periods.
double tone_amplitude(const std::vector<BufferRef> &out, const SampleFormat &format, int channels,
                      int channel, int rate, std::size_t skip) {
  std::vector<double> samples;
  for (const BufferRef &buffer : out) {
    const guint frames = PMF_BUFFER_SIZE(buffer.get()) / guint(channels * format.bytes);
    for (guint i = 0; i < frames; ++i)
      samples.push_back(pmf::test::read_sample(
          format, PMF_BUFFER_DATA(buffer.get()) + (i * channels + channel) * format.bytes));
  }
  // The period is a whole number of frames only at rates that are multiples of kTone: 48 at 48000,
  // whereas 44100 would be cut from 44.1 to 44.
  const std::size_t period = std::size_t(rate / kTone);
  // The last 64 frames are left out along with the first |skip|, which keeps the filter's edges
  // out of the result. With 48000 frames and a skip of 100, 47836 remain, of which 996 periods or
  // 47808 frames are used. The subtraction is unsigned and the result is a divisor, so |out| must
  // hold at least |skip| + 64 frames and one period more.
  const std::size_t count = (samples.size() - skip - 64) / period * period;
  double s = 0.0, c = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double phase = 2.0 * G_PI * kTone * double(i) / rate;
    s += samples[skip + i] * std::sin(phase);
    c += samples[skip + i] * std::cos(phase);
  }
  // Over whole periods the squared sine sums to half the frame count, hence the factor 2.
  // Combining the sine and cosine parts makes the result independent of the tone's phase, so the
  // filter's delay and the choice of |skip| do not matter.
  return 2.0 * std::hypot(s, c) / double(count);
}

class Formats : public Harness, public ::testing::WithParamInterface<SampleFormat> {};

TEST_P(Formats, ConvertsASecondTo48kHzWithContinuousTimesAndDrainsTheTail) {
  const SampleFormat &format = GetParam();
  const int channels = 2;
  const int frame = channels * format.bytes;
  start(caps_string(format, 48000, channels));
  send_time_segment();
  push_tenths(format, channels, 0, 10);
  // Buffer and frame counts are taken before end of stream, so that the tail can be told apart
  // from the regular output.
  const std::size_t before_eos = g_list_length(buffers);
  const guint64 frames_before_eos = frames_in(output(), frame);
  send(pmf_event_new_eos());
  std::vector<BufferRef> out = output();

  ASSERT_EQ(out.size(), before_eos + 1) << "the tail goes out at end of stream";
  // The library holds back half the filter until end of stream: 8 input frames.
  EXPECT_NEAR(double(frames_in(out, frame) - frames_before_eos), 8.0 * 48000 / 44100, 1.0);
  // 44100 input frames make 48000 output frames; rounding may cost or add one.
  EXPECT_NEAR(double(frames_in(out, frame)), 48000.0, 1.0);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0].get()), 0u);
  EXPECT_EQ(PMF_BUFFER_OFFSET(out[0].get()), 0u);
  expect_continuous(out);
  const PmfBuffer *last = out.back().get();
  EXPECT_NEAR(double(PMF_BUFFER_TIMESTAMP(last) + PMF_BUFFER_DURATION(last)), double(PMF_SECOND),
              double(PMF_SECOND) / 48000);
  // Offsets count output frames from 0, so the last one must equal the total size of the data.
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(last), frames_in(out, frame));
  for (const BufferRef &buffer : out) {
    // A duration is the time of the end offset minus the start time, not the buffer's own frame
    // count converted. Rounding thus cannot build up from buffer to buffer. A first buffer of 4791
    // frames ends at 4791 / 48000 s, so it lasts 99812500 ns.
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer.get()),
              pmf_util_uint64_scale_int(PMF_BUFFER_OFFSET_END(buffer.get()), PMF_SECOND, 48000) -
                  PMF_BUFFER_TIMESTAMP(buffer.get()));
    EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(buffer.get(), PMF_BUFFER_FLAG_DISCONT));
    CapsRef expected = caps_of(caps_string(format, 48000, channels));
    EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(buffer.get()), expected.get()));
  }
  for (int channel = 0; channel < channels; ++channel) {
    // The first 100 frames are skipped because the filter starts from silence there. The tolerance
    // is one per cent of the amplitude, checked in each channel.
    EXPECT_NEAR(tone_amplitude(out, format, channels, channel, 48000, 100), kAmplitude, 0.005);
  }
  ASSERT_FALSE(sink_events.empty());
  EXPECT_EQ(PMF_EVENT_TYPE(sink_events.back()), PMF_EVENT_EOS);
}

TEST_P(Formats, EqualCapsPassBuffersThroughUntouched) {
  const SampleFormat &format = GetParam();
  const std::string caps = caps_string(format, 44100, 1);
  start(caps);
  send_time_segment();
  PmfBuffer *input = pmf_buffer_new_and_alloc(guint(441 * format.bytes));
  for (int i = 0; i < 441; ++i)
    pmf::test::write_sample(format, PMF_BUFFER_DATA(input) + i * format.bytes,
                            0.25 * std::sin(i * 0.1));
  CapsRef input_caps = caps_of(caps);
  pmf_buffer_set_caps(input, input_caps.get());
  PMF_BUFFER_TIMESTAMP(input) = 0;
  // The push gives away one reference. The second keeps the buffer alive, so an equal address
  // below proves that it is the same buffer and not a new one at a reused address.
  pmf_buffer_ref(input);
  ASSERT_EQ(pmf_pad_push(src_, input), PMF_FLOW_OK);
  std::vector<BufferRef> out = output();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].get(), input);
  pmf_buffer_unref(input);
  send(pmf_event_new_eos());
  // Passthrough must leave no samples behind in the filter: end of stream adds no second buffer.
  EXPECT_EQ(g_list_length(buffers), 1u) << "nothing was queued to drain";
}

INSTANTIATE_TEST_SUITE_P(SampleFormats, Formats, ::testing::ValuesIn(pmf::test::kSampleFormats),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(Harness, AGapOfMoreThanAFrameDrainsTheOldStretchAndMarksTheNewOne) {
  start(caps_string(kS16, 48000, 1));
  send_time_segment();
  // The input ends at 100 ms and goes on at 300 ms.
  push_tenths(kS16, 1, 0, 1);
  const std::size_t first = g_list_length(buffers);
  push_tenths(kS16, 1, 3, 1);  // 200 ms missing
  std::vector<BufferRef> out = output();
  ASSERT_EQ(out.size(), first + 2) << "the old tail, then the new stretch";
  const PmfBuffer *tail = out[first].get();
  // Stopping at first + 1 includes the tail of the old stretch but not the buffer after the gap,
  // whose time jumps on purpose.
  expect_continuous(out, first + 1);
  EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(tail, PMF_BUFFER_FLAG_DISCONT));
  // 4410 frames and the 8 held back give 4800 frames of 48 kHz before the gap.
  EXPECT_NEAR(double(PMF_BUFFER_OFFSET_END(tail)), 4800.0, 1.0);
  const PmfBuffer *after = out.back().get();
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(after, PMF_BUFFER_FLAG_DISCONT));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(after), 3 * kTenth);
  // The offset follows the timestamp across the gap: 300 ms at 48 kHz is frame 14400, although far
  // fewer frames have been put out.
  EXPECT_EQ(PMF_BUFFER_OFFSET(after), 3u * 4800);
}

TEST_F(Harness, AGapOfAFramePeriodOrLessKeepsTheTimesContinuous) {
  start(caps_string(kS16, 48000, 1));
  send_time_segment();
  const std::string caps = caps_string(kS16, 44100, 1);
  ASSERT_EQ(push_tone(kS16, caps, 44100, 1, 0, 4410, 0, kTenth), PMF_FLOW_OK);
  // The division gives 22675 ns, just under the true period of 22675.7 ns, so this tests the
  // largest whole-nanosecond gap that still counts as jitter.
  const PmfClockTime jitter = PMF_SECOND / 44100;  // one frame period, rounded down
  ASSERT_EQ(push_tone(kS16, caps, 44100, 1, 4410, 4410, kTenth + jitter, kTenth), PMF_FLOW_OK);
  std::vector<BufferRef> out = output();
  ASSERT_EQ(out.size(), 2u);
  // The second output buffer keeps to the end of the first and does not take over the shifted
  // input timestamp.
  expect_continuous(out);
  EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(out[1].get(), PMF_BUFFER_FLAG_DISCONT));
}

TEST_F(Harness, AFlushDropsQueuedInputAndTheNextBufferAnchorsTheTimes) {
  start(caps_string(kF32, 48000, 1));
  send_time_segment();
  push_tenths(kF32, 1, 0, 1);
  send(pmf_event_new_flush_start());
  send(pmf_event_new_flush_stop());
  // Output from before the flush is dropped, so the count below shows only what the new segment
  // brings out. The segment is sent again because a flush discards the old one.
  pmf_check_drop_buffers();
  send_time_segment();
  EXPECT_EQ(g_list_length(buffers), 0u) << "nothing of the flushed input is left to drain";
  push_tenths(kF32, 1, 50, 1);
  std::vector<BufferRef> out = output();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0].get()), 50 * kTenth);
  // 5 s at 48 kHz is frame 240000: the position comes from the timestamp, not from the frames put
  // out before the flush.
  EXPECT_EQ(PMF_BUFFER_OFFSET(out[0].get()), 50u * 4800);
  // A restarted filter holds back half its length again.
  EXPECT_EQ(PMF_BUFFER_SIZE(out[0].get()) / 4, 4800u - 9);
}

TEST_F(Harness, UntimestampedInputGetsDurationsFromItsFrameCounts) {
  start(caps_string(kS16, 48000, 1));
  const std::string caps = caps_string(kS16, 44100, 1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(push_tone(kS16, caps, 44100, 1, guint64(i) * 4410, 4410, PMF_CLOCK_TIME_NONE,
                        PMF_CLOCK_TIME_NONE),
              PMF_FLOW_OK);
  }
  std::vector<BufferRef> out = output();
  ASSERT_EQ(out.size(), 3u);
  for (const BufferRef &buffer : out) {
    // Without an input timestamp there is no position to count from, so time and offset stay unset
    // and only the duration is known.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer.get()), PMF_CLOCK_TIME_NONE);
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer.get()), PMF_BUFFER_OFFSET_NONE);
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer.get()),
              pmf_util_uint64_scale_int(PMF_BUFFER_SIZE(buffer.get()) / 2, PMF_SECOND, 48000));
  }
}

// The latency added to upstream's 1 ms to 1 s.
PmfClockTime added_latency(PmfElement *element) {
  ObjectRef<PmfPad> src(kAdopt, pmf_element_get_static_pad(element, "src"));
  PmfQuery *query = pmf_query_new_latency();
  EXPECT_TRUE(pmf_pad_query(src.get(), query));
  // Starts as TRUE, and upstream answers FALSE, so the check below fails if the answer was never
  // filled in.
  gboolean live = TRUE;
  PmfClockTime min = 0, max = 0;
  pmf_query_parse_latency(query, &live, &min, &max);
  pmf_query_unref(query);
  EXPECT_FALSE(live);
  // The element must add the same amount to both limits.
  EXPECT_EQ(max - PMF_SECOND, min - PMF_MSECOND);
  return min - PMF_MSECOND;
}

TEST_F(Harness, LatencyAddsHalfTheFilterAtTheInputRate) {
  start(caps_string(kS16, 48000, 1));
  send_time_segment();
  push_tenths(kS16, 1, 0, 1);
  // The tone is pushed first because the delay in seconds depends on the negotiated input rate. 8
  // frames at 44100 Hz are 181406 ns after rounding.
  EXPECT_EQ(added_latency(element_), pmf_util_uint64_scale_round(8, PMF_SECOND, 44100));

  // Empties the bus, so that a latency message found afterwards can only come from the new filter
  // length.
  while (PmfMessage *message = pmf_bus_pop(bus_))
    pmf_message_unref(message);
  g_object_set(element_, "filter-length", 33, nullptr);
  // With a timeout of 0 the message must already be on the bus when g_object_set() returns.
  MiniObjectRef<PmfMessage> message(kAdopt,
                                    pmf_bus_timed_pop_filtered(bus_, 0, PMF_MESSAGE_LATENCY));
  EXPECT_TRUE(message) << "a new filter length asks the pipeline to recompute its latency";
  // Half of 33 is 16 in whole frames, or 362812 ns. The new length counts at once, before more
  // data arrives.
  EXPECT_EQ(added_latency(element_), pmf_util_uint64_scale_round(16, PMF_SECOND, 44100));
  // The stream has to go on after the length changed under it.
  ASSERT_EQ(push_tone(kS16, caps_string(kS16, 44100, 1), 44100, 1, 4410, 4410, kTenth, kTenth),
            PMF_FLOW_OK);
}

TEST_F(Harness, AFilterTooLongForTheFramesFailsTheStreamWithAnError) {
  start(caps_string(kS16, 48000, 2));
  send_time_segment();
  // The property itself takes the value; the failure is expected when the first buffer arrives,
  // both as its flow return and as an error message for the application.
  g_object_set(element_, "filter-length", G_MAXINT, nullptr);
  const std::string caps = caps_string(kS16, 44100, 2);
  EXPECT_EQ(push_tone(kS16, caps, 44100, 2, 0, 441, 0, kTenth / 10), PMF_FLOW_ERROR);
  MiniObjectRef<PmfMessage> message(kAdopt, pmf_bus_timed_pop_filtered(bus_, 0, PMF_MESSAGE_ERROR));
  EXPECT_TRUE(message);
}

TEST_F(Harness, PassthroughAddsNoLatency) {
  start(caps_string(kS16, 44100, 1));
  send_time_segment();
  push_tenths(kS16, 1, 0, 1);
  // Equal rates on both sides bypass the filter, so its half length must not be reported.
  EXPECT_EQ(added_latency(element_), 0u);
}

TEST_F(Harness, ACapsChangeDrainsTheOldFormatAndGoesOnInTheNewOne) {
  // The sink takes both formats, each at 48 kHz, so the output format can follow the input while
  // the rate stays the same.
  start(caps_string(kS16, 48000, 2) + "; " + caps_string(kF32, 48000, 1));
  send_time_segment();
  push_tenths(kS16, 2, 0, 5);
  const std::size_t before = g_list_length(buffers);
  push_tenths(kF32, 1, 5, 5);
  std::vector<BufferRef> out = output();
  ASSERT_EQ(out.size(), before + 6) << "the old format's tail, then five buffers";
  CapsRef old_caps = caps_of(caps_string(kS16, 48000, 2));
  CapsRef new_caps = caps_of(caps_string(kF32, 48000, 1));
  // The tail belongs to the samples pushed before the change, so it must carry the old caps even
  // though the new input triggered it.
  EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(out[before].get()), old_caps.get()));
  EXPECT_NEAR(double(PMF_BUFFER_OFFSET_END(out[before].get())), 5.0 * 4800, 1.0);
  for (std::size_t i = before + 1; i < out.size(); ++i) {
    EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(out[i].get()), new_caps.get()));
  }
  // The check runs across the format change: with an unchanged output rate, times and offsets go
  // on counting.
  expect_continuous(out);
  // tone_amplitude() reads every buffer in one format, so the buffers of the old one, its tail
  // included, are left out.
  std::vector<BufferRef> tail(out.begin() + long(before) + 1, out.end());
  EXPECT_NEAR(tone_amplitude(tail, kF32, 1, 0, 48000, 100), kAmplitude, 0.005);
}

TEST_F(Harness, ANewOutputRateAnchorsTheTimesAnew) {
  start(caps_string(kS16, 48000, 2));
  send_time_segment();
  push_tenths(kS16, 2, 0, 5);
  // Downstream changes its mind between two pushes. The mono input that follows makes the element
  // negotiate again, and sink_getcaps() then answers with the new caps.
  pmf_caps_unref(sink_caps);
  sink_caps = pmf_caps_from_string(caps_string(kS16, 32000, 1).c_str());
  push_tenths(kS16, 1, 5, 1);
  std::vector<BufferRef> out = output();
  const PmfBuffer *last = out.back().get();
  CapsRef new_caps = caps_of(caps_string(kS16, 32000, 1));
  ASSERT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(last), new_caps.get()));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(last), 5 * kTenth);
  // Offsets count frames of the new rate: 500 ms is frame 16000 at 32 kHz, where it was 24000 at
  // 48 kHz. This is why the offsets are not checked for continuity over the whole output.
  EXPECT_EQ(PMF_BUFFER_OFFSET(last), 5u * 3200);
}

// |input| is put on the pushed buffer and |downstream| is what the sink takes. |name| becomes part
// of the test's name, so it must be unique and made of letters and digits.
struct BadCaps {
  const char *name;
  std::string input;
  std::string downstream;
};

class Refused : public Harness, public ::testing::WithParamInterface<BadCaps> {};

TEST_P(Refused, AtNegotiationWithoutOutput) {
  start(GetParam().downstream);
  send_time_segment();
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(4096);
  std::memset(PMF_BUFFER_DATA(buffer), 0, 4096);
  CapsRef caps = caps_of(GetParam().input);
  // A caps string that does not parse stops the test here, so that a typing error cannot pass for
  // a refusal.
  ASSERT_TRUE(caps);
  pmf_buffer_set_caps(buffer, caps.get());
  PMF_BUFFER_TIMESTAMP(buffer) = 0;
  EXPECT_EQ(pmf_pad_push(src_, buffer), PMF_FLOW_NOT_NEGOTIATED);
  // End of stream after a refusal must find nothing to drain.
  send(pmf_event_new_eos());
  EXPECT_EQ(g_list_length(buffers), 0u);
}

// Begins with a comma because it is appended to a list of fields. Using the host's byte order
// keeps endianness from being the reason for a refusal.
const std::string kEndian = ", endianness=(int)" + std::to_string(G_BYTE_ORDER);
// Wide enough that the sink takes any valid integer output, so the refusal has to come from the
// input caps.
const std::string kAnyInt = "audio/x-raw-int, rate=(int)[1, MAX], channels=(int)[1, MAX]";

// The integer and float cases spoil one property each. The two absurd rates are tested in both
// directions: once the sink leaves G_MAXINT as the only output rate, once the input itself claims
// it.
INSTANTIATE_TEST_SUITE_P(
    BadInput, Refused,
    ::testing::Values(
        BadCaps{"ZeroRate", caps_string(kS16, 0, 1), kAnyInt},
        BadCaps{"ZeroChannels", caps_string(kS16, 44100, 0), kAnyInt},
        BadCaps{"TwentyFourBits",
                "audio/x-raw-int, signed=(boolean)true, width=(int)24, depth=(int)24, "
                "rate=(int)44100, channels=(int)1" +
                    kEndian,
                kAnyInt},
        BadCaps{"DepthBelowWidth",
                "audio/x-raw-int, signed=(boolean)true, width=(int)32, depth=(int)24, "
                "rate=(int)44100, channels=(int)1" +
                    kEndian,
                kAnyInt},
        BadCaps{"HalfFloat",
                "audio/x-raw-float, width=(int)16, rate=(int)44100, channels=(int)1" + kEndian,
                "audio/x-raw-float, rate=(int)[1, MAX], channels=(int)[1, MAX]"},
        BadCaps{"NotAudio", "video/x-raw-yuv, width=(int)320, height=(int)240", "ANY"},
        BadCaps{"AbsurdOutputRate", caps_string(kS16, 44100, 1), caps_string(kS16, G_MAXINT, 1)},
        BadCaps{"AbsurdInputRate", caps_string(kS16, G_MAXINT, 1), caps_string(kS16, 8000, 1)}),
    [](const auto &param) { return std::string(param.param.name); });

// --- real pipelines ------------------------------------------------------------------------

class Pipelines : public ::testing::TestWithParam<SampleFormat> {};

TEST_P(Pipelines, AudiotestsrcThroughTheResamplerIntoCapture) {
  const SampleFormat &format = GetParam();
  CapsRef caps = caps_of(caps_string(format, 48000, 2));
  // Ten buffers of 1024 frames at 44100 Hz.
  const std::string upstream = "audiotestsrc num-buffers=10 freq=1000 volume=0.5 ! " +
                               caps_string(format, 44100, 2) + " ! legacyresample";
  // The source is fixed at 44100 Hz ahead of the resampler and the capture end at 48000 Hz, so a
  // conversion must take place. The source's freq has to equal kTone, the frequency that
  // tone_amplitude() looks for.
  pmf::test::CapturePipeline pipeline(upstream, caps.get());
  ASSERT_EQ(pipeline.play_to_end(), "");
  std::vector<BufferRef> out = pipeline.buffers();
  ASSERT_FALSE(out.empty());
  // 10240 input frames make about 11145.6 output frames, and this total is reached only if the
  // tail is drained at end of stream.
  EXPECT_NEAR(double(frames_in(out, 2 * format.bytes)), 10240.0 * 48000 / 44100, 1.0);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0].get()), 0u);
  expect_continuous(out);
  EXPECT_NEAR(tone_amplitude(out, format, 2, 1, 48000, 100), 0.5, 0.005);
}

INSTANTIATE_TEST_SUITE_P(SampleFormats, Pipelines, ::testing::ValuesIn(pmf::test::kSampleFormats),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(Pipeline, PlaysToFakesinkAndRefusesAnAbsurdRate) {
  struct Case {
    const char *description;
    bool plays;
  };
  const Case cases[] = {
      {"audiotestsrc num-buffers=20 ! legacyresample ! audio/x-raw-int, rate=(int)48000 ! "
       "fakesink",
       true},
      {"audiotestsrc num-buffers=20 ! audio/x-raw-float, rate=(int)8000 ! legacyresample "
       "filter-length=64 ! audio/x-raw-float, rate=(int)96000 ! fakesink",
       true},
      {"audiotestsrc num-buffers=20 ! audio/x-raw-int, rate=(int)8000 ! legacyresample ! "
       "audio/x-raw-int, rate=(int)2147483647 ! fakesink",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    GError *error = nullptr;
    ObjectRef<PmfElement> pipeline(kAdopt, pmf_parse_launch(c.description, &error));
    ASSERT_TRUE(pipeline) << (error ? error->message : "");
    ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline.get()));
    // The return value is not looked at: a refusal shows up as the error message awaited below.
    pmf_element_set_state(pipeline.get(), PMF_STATE_PLAYING);
    MiniObjectRef<PmfMessage> message(
        kAdopt, pmf_bus_timed_pop_filtered(
                    bus.get(), pmf::test::bound(20 * PMF_SECOND),
                    static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR)));
    // No message means that the pipeline neither finished nor failed within the time limit, which
    // is an error in either case.
    ASSERT_TRUE(message);
    EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), c.plays ? PMF_MESSAGE_EOS : PMF_MESSAGE_ERROR);
    // A pipeline has to be back in the NULL state before its last reference goes, which happens at
    // the end of this loop pass.
    pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);
  }
}

}  // namespace
}  // namespace pmf::legacyresample::test
