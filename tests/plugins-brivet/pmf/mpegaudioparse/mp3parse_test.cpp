// The element as the module registers it, under the check harness.
#include <gtest/gtest.h>
#include <pmf/base/pmfadapter.h>
#include <pmf/check/pmfcheck.h>

#include <string>
#include <vector>

#include "tests/plugins-brivet/pmf/mpegaudioparse/mp3frames.h"

namespace {

using pmf::mpegaudio::testing::append_frame;
using pmf::mpegaudio::testing::HeaderFields;
using pmf::mpegaudio::testing::make_header;

// ANY caps let the test pads link to the element whatever caps it offers. This template is for the
// pad that feeds the element's sink pad.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Events that reached the test sink pad, oldest first.
std::vector<PmfEvent *> received_events;

// Keeps the event's reference instead of dropping it, so the stored pointers stay valid until
// TearDown releases them. TRUE reports the event as handled.
gboolean record_event(PmfPad *, PmfEvent *event) noexcept {
  received_events.push_back(event);
  return TRUE;
}

// A 44.1 kHz MPEG-1 layer III frame lasts 1152 / 44100 s.
constexpr guint kFrameLength = 417;
// 1152 * 10^9 / 44100 is 26122448.98, which the integer scaling cuts to 26122448 ns. Expected
// times are multiples of this cut value, not of the exact duration.
const PmfClockTime kFrameDuration = pmf_util_uint64_scale(PMF_SECOND, 1152, 44100);

// The default header means 128 kbit/s at 44.1 kHz without padding: 144 * 128000 / 44100 = 417.96,
// cut to kFrameLength. Fields that change bitrate, rate, layer or padding would announce another
// length, and the next header would no longer lie where the parser looks for it.
std::vector<guint8> cbr_stream(guint frames, HeaderFields fields = {}) {
  std::vector<guint8> stream;
  for (guint i = 0; i < frames; ++i) append_frame(&stream, make_header(fields), kFrameLength);
  return stream;
}

// Copies the bytes, so the caller's vector may change or go away afterwards. The caller owns the
// returned buffer.
PmfBuffer *buffer_of(const guint8 *data, std::size_t size) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
  memcpy(PMF_BUFFER_DATA(buffer), data, size);
  return buffer;
}

// Runs one playing element between two test pads. Its results land in globals, the check library's
// buffers list and received_events, so each test relies on the TearDown before it to leave both
// empty.
class Mp3ParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    element_ = pmf_check_setup_element("mp3parse");
    bus_ = pmf_bus_new();
    // The bus must be in place before the state change and the first data, or error_text would
    // miss messages posted early.
    pmf_element_set_bus(element_, bus_);
    src_ = pmf_check_setup_src_pad(element_, &src_template, NULL);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, NULL);
    // Set before the pads are activated, so that no event can reach the sink pad unrecorded.
    pmf_pad_set_event_function(sink_, record_event);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }

  void TearDown() override {
    pmf_check_drop_buffers();
    // The references taken in record_event end here; clearing the list afterwards keeps dangling
    // pointers out of the next test.
    for (PmfEvent *event : received_events) pmf_event_unref(event);
    received_events.clear();
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    // Detached before the bus is drained, so the element cannot post further messages behind the
    // loop.
    pmf_element_set_bus(element_, NULL);
    // Messages still on the bus hold their source.
    while (PmfMessage *message = pmf_bus_pop(bus_)) pmf_message_unref(message);
    pmf_check_teardown_element(element_);
    pmf_object_unref(bus_);
  }

  // Pushes |stream| in pieces of |piece| bytes; the first piece carries |first_timestamp|.
  PmfFlowReturn push(const std::vector<guint8> &stream, std::size_t piece = 100,
                     PmfClockTime first_timestamp = PMF_CLOCK_TIME_NONE) {
    PmfFlowReturn ret = PMF_FLOW_OK;
    // Stops at the first result other than OK and returns it, so a failure in mid-stream is not
    // hidden by later pushes. The last piece may be short: 417 bytes in pieces of 100 end with one
    // of 17.
    for (std::size_t at = 0; at < stream.size() && ret == PMF_FLOW_OK; at += piece) {
      PmfBuffer *buffer = buffer_of(stream.data() + at, MIN(piece, stream.size() - at));
      if (at == 0) PMF_BUFFER_TIMESTAMP(buffer) = first_timestamp;
      // The push takes over the buffer even when it fails, so there is nothing to release here.
      ret = pmf_pad_push(src_, buffer);
    }
    return ret;
  }

  void push_segment() {
    // A byte segment from 0 with an open end (-1), at normal rate and not an update of an earlier
    // one.
    EXPECT_TRUE(pmf_pad_push_event(
        src_, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0)));
  }

  // The pointers are borrowed from the global list and hold only until TearDown drops the buffers.
  std::vector<PmfBuffer *> output() const {
    std::vector<PmfBuffer *> out;
    for (GList *l = buffers; l; l = l->next) out.push_back(PMF_BUFFER(l->data));
    return out;
  }

  // The text of the first error posted, empty when none.
  std::string error_text() {
    // Takes messages off the bus up to and including the first error, so a second call sees only
    // what came later. Other messages are discarded.
    while (PmfMessage *message = pmf_bus_pop(bus_)) {
      std::string text;
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
        GError *error = nullptr;
        pmf_message_parse_error(message, &error, NULL);
        text = error->message;
        g_error_free(error);
      }
      pmf_message_unref(message);
      if (!text.empty()) return text;
    }
    return "";
  }

  // The values the tag events gave for |tag|, in order, as text.
  std::vector<std::string> tag_values(const gchar *tag) const {
    std::vector<std::string> values;
    for (PmfEvent *event : received_events) {
      if (PMF_EVENT_TYPE(event) != PMF_EVENT_TAG) continue;
      // The list still belongs to the event and must not be freed.
      PmfTagList *list;
      pmf_event_parse_tag(event, &list);
      const GValue *value = pmf_tag_list_get_value_index(list, tag, 0);
      if (!value) continue;
      // Strings are copied directly because g_strdup_value_contents would put quotes around them.
      // Other types go through it, giving texts such as TRUE or 128000.
      if (G_VALUE_HOLDS_STRING(value)) {
        values.push_back(g_value_get_string(value));
        continue;
      }
      gchar *text = g_strdup_value_contents(value);
      values.push_back(text);
      g_free(text);
    }
    return values;
  }

  PmfElement *element_ = nullptr;
  PmfBus *bus_ = nullptr;
  PmfPad *src_ = nullptr;
  PmfPad *sink_ = nullptr;
};

TEST_F(Mp3ParseTest, FramesAStreamAfterGarbageWithTimestampsAndCaps) {
  // The first three bytes look like a padded layer III header at 32 kbit/s and 44.1 kHz, a frame
  // of 105 bytes. Offset 105 falls among the zeros of the first real frame, which starts at 7 and
  // ends at 424, so no second header backs it up.
  std::vector<guint8> stream = {0xFF, 0xFB, 0x12, 'j', 'u', 'n', 'k'};
  std::vector<guint8> frames = cbr_stream(10);
  stream.insert(stream.end(), frames.begin(), frames.end());
  push_segment();
  ASSERT_EQ(push(stream), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos()));

  std::vector<PmfBuffer *> out = output();
  // Once in sync, frames pass without waiting for their successors.
  ASSERT_EQ(out.size(), 10u);
  for (guint i = 0; i < out.size(); ++i) {
    EXPECT_EQ(PMF_BUFFER_SIZE(out[i]), kFrameLength) << i;
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), i * kFrameDuration) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), kFrameDuration) << i;
  }
  PmfCaps *caps = PMF_BUFFER_CAPS(out[0]);
  ASSERT_NE(caps, nullptr);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint layer = 0, rate = 0, channels = 0, version = 0;
  gboolean parsed = FALSE;
  EXPECT_TRUE(pmf_structure_get_int(s, "layer", &layer));
  EXPECT_TRUE(pmf_structure_get_int(s, "rate", &rate));
  EXPECT_TRUE(pmf_structure_get_int(s, "channels", &channels));
  EXPECT_TRUE(pmf_structure_get_int(s, "mpegaudioversion", &version));
  EXPECT_TRUE(pmf_structure_get_boolean(s, "parsed", &parsed));
  EXPECT_EQ(layer, 3);
  EXPECT_EQ(rate, 44100);
  // Channel mode 0 in the default header is stereo. Version bits 3 stand for MPEG-1 and layer bits
  // 1 for layer III, hence version 1 and layer 3 here.
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(version, 1);
  EXPECT_TRUE(parsed);
  // The bitrate property reads bits per second.
  gint bitrate = 0;
  g_object_get(element_, "bitrate", &bitrate, NULL);
  EXPECT_EQ(bitrate, 128000);
  EXPECT_EQ(error_text(), "");
}

TEST_F(Mp3ParseTest, SkipDropsTheFirstFrames) {
  g_object_set(element_, "skip", 3, NULL);
  push_segment();
  ASSERT_EQ(push(cbr_stream(8)), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 0u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), kFrameDuration);
  gint skip = -1;
  g_object_get(element_, "skip", &skip, NULL);
  // The property counts down as frames are dropped, so it reads 0 once all three are gone.
  EXPECT_EQ(skip, 0);
}

TEST_F(Mp3ParseTest, FirstUpstreamTimestampStampsTheFirstFrame) {
  push_segment();
  // Four frames are 1668 bytes, less than the piece size, so the whole stream travels in one
  // buffer stamped 10 s. The second frame's time must then be counted on from the first.
  ASSERT_EQ(push(cbr_stream(4), 2000, 10 * PMF_SECOND), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), PmfClockTime(10 * PMF_SECOND));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 10 * PMF_SECOND + kFrameDuration);
}

TEST_F(Mp3ParseTest, OneWholeFrameIsEmittedAtEndOfStream) {
  push_segment();
  ASSERT_EQ(push(cbr_stream(1)), PMF_FLOW_OK);
  // Out of sync, a frame needs a successor to confirm it, so a lone one is held back until the end
  // of stream.
  EXPECT_TRUE(output().empty());
  EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos()));
  EXPECT_EQ(output().size(), 1u);
  EXPECT_EQ(error_text(), "");
}

TEST_F(Mp3ParseTest, EndOfStreamWithoutFramesIsAnErrorAfterTheSegment) {
  push_segment();
  // A header begins with 0xFF, so a run of 0x55 offers no candidate at all.
  std::vector<guint8> junk(1000, 0x55);
  ASSERT_EQ(push(junk), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos()));
  EXPECT_EQ(error_text(), "No valid frames found before end of stream");
  // The segment must come out even though no frame did, so that the end of stream does not arrive
  // without one.
  ASSERT_EQ(received_events.size(), 2u);
  EXPECT_EQ(PMF_EVENT_TYPE(received_events[0]), PMF_EVENT_NEWSEGMENT);
  EXPECT_EQ(PMF_EVENT_TYPE(received_events[1]), PMF_EVENT_EOS);
}

TEST_F(Mp3ParseTest, GivesUpAfterTwoMebibytesWithoutSync) {
  push_segment();
  // Headers that pass the static checks but never have successors.
  std::vector<guint8> junk(2 * 1024 * 1024 + 8192, 0);
  guint32 header = make_header(HeaderFields{});
  // Each header announces 417 bytes, but headers lie 64 apart and 417 = 6 * 64 + 33, so the place
  // of every successor holds zeros.
  for (std::size_t at = 0; at + 4 <= junk.size(); at += 64)
    for (int i = 0; i < 4; ++i) junk[at + i] = guint8(header >> (24 - 8 * i));
  // Thirty-two pieces make exactly 2 MiB; the remaining 8192 bytes carry the stream past the
  // limit.
  EXPECT_EQ(push(junk, 65536), PMF_FLOW_ERROR);
  EXPECT_EQ(error_text(), "Failed to parse stream");
}

TEST_F(Mp3ParseTest, PostsCodecCrcChannelModeAndBitrateTags) {
  push_segment();
  HeaderFields fields;
  // A cleared protection bit means that a CRC is present, and channel mode 1 is joint stereo.
  fields.protection = 0;
  fields.channel_mode = 1;
  ASSERT_EQ(push(cbr_stream(4, fields)), PMF_FLOW_OK);
  // Comparing with a one-element vector also checks that the tag is announced once, not again for
  // each of the four frames.
  EXPECT_EQ(tag_values(PMF_TAG_AUDIO_CODEC),
            std::vector<std::string>{"MPEG 1 Audio, Layer 3 (MP3)"});
  EXPECT_EQ(tag_values("has-crc"), std::vector<std::string>{"TRUE"});
  EXPECT_EQ(tag_values("channel-mode"), std::vector<std::string>{"joint-stereo"});
  EXPECT_EQ(tag_values(PMF_TAG_BITRATE), std::vector<std::string>{"128000"});
}

TEST_F(Mp3ParseTest, HeldEventsFollowTheSegmentBeforeTheFirstFrame) {
  push_segment();
  PmfTagList *tags = pmf_tag_list_new();
  pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE, "held", NULL);
  EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_tag(tags)));
  // Not even the segment has gone out yet: both events wait for the first frame.
  EXPECT_TRUE(received_events.empty());
  ASSERT_EQ(push(cbr_stream(3)), PMF_FLOW_OK);
  // The codec and frame tags are announced as the first frame is found, then the segment and
  // the held tag event go out ahead of the frame.
  std::size_t n = received_events.size();
  // Guards the unsigned n - 2 and n - 1 below, and demands at least one announcement ahead of the
  // segment and the held tag.
  ASSERT_GE(n, 3u);
  EXPECT_EQ(PMF_EVENT_TYPE(received_events[n - 2]), PMF_EVENT_NEWSEGMENT);
  EXPECT_EQ(PMF_EVENT_TYPE(received_events[n - 1]), PMF_EVENT_TAG);
  EXPECT_EQ(tag_values(PMF_TAG_TITLE), std::vector<std::string>{"held"});
}

}  // namespace
