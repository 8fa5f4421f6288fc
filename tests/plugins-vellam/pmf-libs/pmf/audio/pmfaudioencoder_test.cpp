// The encoder base class through its raw-audio face, with a small test encoder between test
// pads: the format from the sink caps, frames cut to the size asked, timestamps from the first
// input and the samples finished, the rest and the drain handed over at end of stream before
// the event, a flush that drops the queued input and restarts time, start failing the state
// change, latency queries with the encoder's own latency added, and tag events merged into
// the encoder's tag setter.
//
// The test encoder takes frames of four samples and codes each into one byte per sample; at
// end of stream it finishes one more frame of two samples without input.

#include "tests/libs/pmf/base/element_harness.h"

#include <pmf/audio/pmfaudioencoder.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using pmf::CapsRef;
using pmf::kAdopt;
using pmf::test::BufferRef;
using pmf::test::ElementHarness;

// A minimal encoder is registered as a GObject type and run between the harness's pads, which feed
// it and collect what comes out. Its set_format fixes the frame size and the output caps, and its
// handle_frame makes output whose size equals the samples it stands for, so a buffer's size,
// duration and place in time can be checked against each other by simple counting. Caps have to be
// accepted before samples are pushed.
constexpr gint kFrameSamples = 4;

struct TestEncoder {
  PmfAudioEncoder parent;
  gint flushed_tail;  // frames finished without input since start
  // Set by a test before the state change; instances start zero-filled, so start succeeds by
  // default.
  gboolean refuse_start;
};

struct TestEncoderClass {
  PmfAudioEncoderClass parent_class;
};

TestEncoder *test_of(PmfAudioEncoder *enc) {
  return reinterpret_cast<TestEncoder *>(enc);
}

gboolean start(PmfAudioEncoder *enc) {
  // Only start resets this, so an element gives its tail again after a restart but not after a
  // mere flush.
  test_of(enc)->flushed_tail = 0;
  return !test_of(enc)->refuse_start;
}

gboolean set_format(PmfAudioEncoder *enc, PmfAudioInfo *info) {
  // Equal limits ask for exactly four samples a frame: six samples pushed give one frame and leave
  // two queued. Only the rest at end of stream may be shorter.
  pmf_audio_encoder_set_frame_samples_min(enc, kFrameSamples);
  pmf_audio_encoder_set_frame_samples_max(enc, kFrameSamples);
  pmf_audio_encoder_set_frame_max(enc, 1);
  // The input rate is copied into the output caps so that a test can see they came from this
  // format.
  CapsRef out(kAdopt, pmf_caps_new_simple("test/coded", "rate", G_TYPE_INT, info->rate, nullptr));
  return pmf_encoder_set_src_caps(PMF_ENCODER(enc), out.get());
}

PmfFlowReturn handle_frame(PmfAudioEncoder *enc, PmfBuffer *frame) {
  // A null frame asks for what the encoder still holds. The first such call since start finishes
  // the two extra samples; later ones return OK without output.
  if (!frame) {
    if (test_of(enc)->flushed_tail++ > 0)
      return PMF_FLOW_OK;
    return pmf_audio_encoder_finish_frame(enc, pmf_buffer_new_and_alloc(2), 2);
  }
  // Bytes divided by bytes per frame give the samples: 8 / 2 = 4 for a full frame, 6 / 2 = 3 for a
  // rest of three. Finishing that number is what moves the output time on.
  const gint samples = gint(PMF_BUFFER_SIZE(frame)) / pmf_audio_encoder_get_audio_info(enc)->bpf;
  return pmf_audio_encoder_finish_frame(enc, pmf_buffer_new_and_alloc(guint(samples)), samples);
}

void test_class_init(gpointer g_class, gpointer) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                           pmf_caps_from_string("audio/x-raw-int, width = (int) 16")));
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, pmf_caps_from_string("test/coded")));
  pmf_element_class_set_details_simple(element_class, "Test encoder", "Codec/Encoder/Audio",
                                       "Test encoder", "Plumora developers");
  PmfAudioEncoderClass *klass = PMF_AUDIO_ENCODER_CLASS(g_class);
  klass->start = start;
  klass->set_format = set_format;
  klass->handle_frame = handle_frame;
}

GType test_encoder_get_type() {
  // A type name can be registered only once per process, so the result is kept for later calls.
  static GType type = 0;
  if (!type) {
    const GTypeInfo info = {
        sizeof(TestEncoderClass), nullptr, nullptr, test_class_init, nullptr, nullptr,
        sizeof(TestEncoder),      0,       nullptr, nullptr};
    type =
        g_type_register_static(PMF_TYPE_AUDIO_ENCODER, "PmfTestAudioEncoder", &info, GTypeFlags(0));
    // The interface makes the PMF_TAG_SETTER cast in the tag test valid. It needs no methods from
    // this class, hence the empty info.
    const GInterfaceInfo tag_setter = {nullptr, nullptr, nullptr};
    g_type_add_interface_static(type, PMF_TYPE_TAG_SETTER, &tag_setter);
  }
  return type;
}

// Sinking the floating reference gives the caller one reference of its own to adopt.
PmfElement *new_encoder() {
  return PMF_ELEMENT(g_object_ref_sink(g_object_new(test_encoder_get_type(), nullptr)));
}

// 16-bit mono samples at 1000 Hz: a sample lasts a millisecond.
class AudioEncoderTest : public ::testing::Test {
 protected:
  AudioEncoderTest() : harness_(new_encoder()) {
    // The feeder pad stands for the upstream element, so latency queries that the encoder passes
    // on are answered by upstream_query.
    pmf_pad_set_query_function(harness_.feeder(), upstream_query);
  }

  gboolean set_caps(const char *caps_text) {
    CapsRef caps(kAdopt, pmf_caps_from_string(caps_text));
    return pmf_pad_set_caps(PMF_ENCODER_SINK_PAD(harness_.element()), caps.get());
  }
  PmfFlowReturn push_samples(guint samples, PmfClockTime timestamp = PMF_CLOCK_TIME_NONE) {
    // A mono 16-bit sample takes two bytes, so the count doubles into bytes.
    return harness_.push(pmf::test::counting_buffer(samples * 2, 0, nullptr, timestamp));
  }
  // Timestamp, duration (milliseconds) and size of each buffer out.
  std::vector<std::tuple<PmfClockTime, PmfClockTime, guint>> out() {
    std::vector<std::tuple<PmfClockTime, PmfClockTime, guint>> result;
    for (const BufferRef &buffer : harness_.buffers())
      result.emplace_back(PMF_BUFFER_TIMESTAMP(buffer.get()) / PMF_MSECOND,
                          PMF_BUFFER_DURATION(buffer.get()) / PMF_MSECOND,
                          PMF_BUFFER_SIZE(buffer.get()));
    return result;
  }

  static gboolean upstream_query(PmfPad *, PmfQuery *query) noexcept {
    if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
      return FALSE;
    // Not live, at least 5 ms and no upper limit; the latency test builds its expected sum on
    // these values.
    pmf_query_set_latency(query, FALSE, 5 * PMF_MSECOND, PMF_CLOCK_TIME_NONE);
    return TRUE;
  }

  static constexpr const char *kMono1000 =
      "audio/x-raw-int, width = (int) 16, depth = (int) 16, rate = (int) 1000, "
      "channels = (int) 1, signed = (boolean) true";

  ElementHarness harness_;
};

TEST_F(AudioEncoderTest, RefusesCapsWithoutARawFormatAndDataBeforeAFormat) {
  EXPECT_FALSE(
      set_caps("audio/x-raw-int, width = (int) 12, rate = (int) 1000, channels = (int) 1"));
  EXPECT_FALSE(set_caps("test/other"));
  // Both refused caps must have left no format behind, so this push still finds none.
  EXPECT_EQ(push_samples(4), PMF_FLOW_NOT_NEGOTIATED);
  ASSERT_TRUE(set_caps(kMono1000));
  const PmfAudioInfo *info =
      pmf_audio_encoder_get_audio_info(reinterpret_cast<PmfAudioEncoder *>(harness_.element()));
  EXPECT_EQ(info->rate, 1000);
  EXPECT_EQ(info->bpf, 2);
  EXPECT_EQ(pmf::test::caps_text(PMF_PAD_CAPS(PMF_ENCODER_SRC_PAD(harness_.element()))),
            "test/coded, rate=(int)1000");
}

TEST_F(AudioEncoderTest, CutsFramesStampsThemAndDrainsBeforeTheEnd) {
  ASSERT_TRUE(set_caps(kMono1000));
  harness_.new_time_segment();
  ASSERT_EQ(push_samples(6, 100 * PMF_MSECOND), PMF_FLOW_OK);
  // Later input times do not move the count of samples.
  ASSERT_EQ(push_samples(5, 900 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_TRUE(harness_.push_event(pmf_event_new_eos()));
  // Eleven samples go in. The first four start at 100 ms, the next frame joins the two left over
  // with two of the second push at 104, the last three follow at 108, and the two-sample tail
  // comes at 111.
  const std::vector<std::tuple<PmfClockTime, PmfClockTime, guint>> want = {
      {100, 4, 4}, {104, 4, 4}, {108, 3, 3}, {111, 2, 2}};
  EXPECT_EQ(out(), want);
  EXPECT_EQ(harness_.events(), (std::vector<std::string>{"newsegment", "eos"}));
  for (const BufferRef &buffer : harness_.buffers())
    EXPECT_EQ(pmf::test::caps_text(PMF_BUFFER_CAPS(buffer.get())), "test/coded, rate=(int)1000");
}

TEST_F(AudioEncoderTest, FlushDropsTheQueuedInputAndRestartsTime) {
  ASSERT_TRUE(set_caps(kMono1000));
  harness_.new_time_segment();
  ASSERT_EQ(push_samples(6, PMF_SECOND), PMF_FLOW_OK);
  ASSERT_TRUE(harness_.push_event(pmf_event_new_flush_start()));
  ASSERT_TRUE(harness_.push_event(pmf_event_new_flush_stop()));
  harness_.new_time_segment();
  // The first push left two samples queued. Had they survived the flush, they would open this
  // frame and it would carry on at 1004 ms instead of starting at 3000.
  ASSERT_EQ(push_samples(4, 3 * PMF_SECOND), PMF_FLOW_OK);
  const std::vector<std::tuple<PmfClockTime, PmfClockTime, guint>> want = {{1000, 4, 4},
                                                                           {3000, 4, 4}};
  EXPECT_EQ(out(), want);
}

TEST_F(AudioEncoderTest, AddsItsLatencyToUpstreamsAndPostsIt) {
  pmf::ObjectRef<PmfBus> bus(kAdopt, pmf_bus_new());
  // The bus has to be attached before the latency is set, or the message would have nowhere to go.
  pmf_element_set_bus(harness_.element(), bus.get());
  pmf_encoder_set_latency(PMF_ENCODER(harness_.element()), 20 * PMF_MSECOND);
  pmf::MiniObjectRef<PmfMessage> message(kAdopt, pmf_bus_pop(bus.get()));
  ASSERT_TRUE(message);
  EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), PMF_MESSAGE_LATENCY);
  pmf_element_set_bus(harness_.element(), nullptr);

  pmf::MiniObjectRef<PmfQuery> query(kAdopt, pmf_query_new_latency());
  ASSERT_TRUE(pmf_pad_query(PMF_ENCODER_SRC_PAD(harness_.element()), query.get()));
  // The starting values of the first two differ from the expected ones, so a parse that wrote
  // nothing would fail the test.
  gboolean live = TRUE;
  PmfClockTime min = 0, max = 0;
  pmf_query_parse_latency(query.get(), &live, &min, &max);
  EXPECT_FALSE(live);
  // The minimum is 5 ms from upstream plus 20 ms from the encoder. The maximum has to stay
  // unlimited rather than have 20 ms added to it.
  EXPECT_EQ(min, 25 * PMF_MSECOND);
  EXPECT_EQ(max, PMF_CLOCK_TIME_NONE);
}

TEST_F(AudioEncoderTest, MergesTheTagsOfTagEventsAndSendsThemOn) {
  PmfTagSetter *setter = PMF_TAG_SETTER(harness_.element());
  pmf_tag_setter_add_tags(setter, PMF_TAG_MERGE_REPLACE, PMF_TAG_ARTIST, "application", nullptr);
  // Keep mode lets the artist already set win over the one in the event, while the title, which
  // the setter lacks, is still taken over.
  pmf_tag_setter_set_tag_merge_mode(setter, PMF_TAG_MERGE_KEEP);
  PmfTagList *stream = pmf_tag_list_new();
  pmf_tag_list_add(stream, PMF_TAG_MERGE_APPEND, PMF_TAG_ARTIST, "stream", PMF_TAG_TITLE, "title",
                   nullptr);
  ASSERT_TRUE(harness_.push_event(pmf_event_new_tag(stream)));
  gchar *artist = nullptr, *title = nullptr;
  ASSERT_TRUE(
      pmf_tag_list_get_string(pmf_tag_setter_get_tag_list(setter), PMF_TAG_ARTIST, &artist));
  ASSERT_TRUE(pmf_tag_list_get_string(pmf_tag_setter_get_tag_list(setter), PMF_TAG_TITLE, &title));
  EXPECT_STREQ(artist, "application");
  EXPECT_STREQ(title, "title");
  g_free(artist);
  g_free(title);
  EXPECT_EQ(harness_.events(), std::vector<std::string>{"tag"});
}

TEST(AudioEncoderStart, AFailingStartFailsTheStateChange) {
  pmf::ObjectRef<PmfElement> enc(kAdopt, new_encoder());
  // Must be set before the state change, since start reads it on the way to PAUSED.
  reinterpret_cast<TestEncoder *>(enc.get())->refuse_start = TRUE;
  EXPECT_EQ(pmf_element_set_state(enc.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  // The element goes back to NULL before its last reference is dropped, even though the change to
  // PAUSED failed.
  pmf_element_set_state(enc.get(), PMF_STATE_NULL);
}

}  // namespace
