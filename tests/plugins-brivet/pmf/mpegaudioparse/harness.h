// The mp3parse element as the module registers it, under the check harness: a test source
// pad that can answer upstream queries and seeks, a test sink pad that records events, and
// the element's bus.
#pragma once

#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/plugins-brivet/pmf/mpegaudioparse/mp3frames.h"

namespace pmf::mpegaudioparse::testing {

inline PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
inline PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Events that reached the test sink pad, oldest first.
inline std::vector<PmfEvent *> received_events;

inline gboolean record_event(PmfPad *, PmfEvent *event) noexcept {
  received_events.push_back(event);
  return TRUE;
}

// Upstream's size in bytes, which the test source pad tells and seeks within; -1: it answers
// no query and refuses every seek.
inline gint64 upstream_size = -1;
// The byte seeks the test source pad received, oldest first.
inline std::vector<PmfEvent *> upstream_seeks;

inline gboolean answer_upstream_query(PmfPad *, PmfQuery *query) noexcept {
  if (upstream_size < 0)
    return FALSE;
  PmfFormat format;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_DURATION:
      pmf_query_parse_duration(query, &format, NULL);
      if (format != PMF_FORMAT_BYTES)
        return FALSE;
      pmf_query_set_duration(query, PMF_FORMAT_BYTES, upstream_size);
      return TRUE;
    case PMF_QUERY_SEEKING:
      pmf_query_parse_seeking(query, &format, NULL, NULL, NULL);
      if (format != PMF_FORMAT_BYTES)
        return FALSE;
      pmf_query_set_seeking(query, PMF_FORMAT_BYTES, TRUE, 0, upstream_size);
      return TRUE;
    default:
      return FALSE;
  }
}

inline gboolean take_upstream_seek(PmfPad *, PmfEvent *event) noexcept {
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK)
    pmf_event_parse_seek(event, NULL, &format, NULL, NULL, NULL, NULL, NULL);
  if (format != PMF_FORMAT_BYTES || upstream_size < 0) {
    pmf_event_unref(event);
    return FALSE;
  }
  upstream_seeks.push_back(event);
  return TRUE;
}

// A 44.1 kHz MPEG-1 layer III frame lasts 1152 / 44100 s.
inline constexpr guint kFrameLength = 417;
inline const PmfClockTime kFrameDuration = pmf_util_uint64_scale(PMF_SECOND, 1152, 44100);

inline std::vector<guint8> cbr_stream(guint frames, HeaderFields fields = {}) {
  std::vector<guint8> stream;
  for (guint i = 0; i < frames; ++i)
    append_frame(&stream, make_header(fields), kFrameLength);
  return stream;
}

inline PmfBuffer *buffer_of(const guint8 *data, std::size_t size) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
  memcpy(PMF_BUFFER_DATA(buffer), data, size);
  return buffer;
}

class Mp3ParseHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    element_ = pmf_check_setup_element("mp3parse");
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    src_ = pmf_check_setup_src_pad(element_, &src_template, NULL);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, NULL);
    pmf_pad_set_event_function(sink_, record_event);
    pmf_pad_set_query_function(src_, answer_upstream_query);
    pmf_pad_set_event_function(src_, take_upstream_seek);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }

  void TearDown() override {
    pmf_check_drop_buffers();
    for (PmfEvent *event : received_events)
      pmf_event_unref(event);
    received_events.clear();
    for (PmfEvent *event : upstream_seeks)
      pmf_event_unref(event);
    upstream_seeks.clear();
    upstream_size = -1;
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    pmf_element_set_bus(element_, NULL);
    // Messages still on the bus hold their source.
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_check_teardown_element(element_);
    pmf_object_unref(bus_);
  }

  // Pushes |stream| in pieces of |piece| bytes; the first piece carries |first_timestamp|.
  // Each buffer's offset is its place in the stream plus |offset|.
  PmfFlowReturn push(const std::vector<guint8> &stream, std::size_t piece = 100,
                     PmfClockTime first_timestamp = PMF_CLOCK_TIME_NONE, gint64 offset = 0) {
    PmfFlowReturn ret = PMF_FLOW_OK;
    for (std::size_t at = 0; at < stream.size() && ret == PMF_FLOW_OK; at += piece) {
      PmfBuffer *buffer = buffer_of(stream.data() + at, MIN(piece, stream.size() - at));
      if (at == 0)
        PMF_BUFFER_TIMESTAMP(buffer) = first_timestamp;
      PMF_BUFFER_OFFSET(buffer) = guint64(at + offset);
      ret = pmf_pad_push(src_, buffer);
    }
    return ret;
  }

  void push_segment(gint64 start = 0) {
    EXPECT_TRUE(pmf_pad_push_event(
        src_, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, start, -1, start)));
  }

  // Sends |event| to the element's source pad, as downstream would.
  gboolean send_upstream(PmfEvent *event) {
    PmfPad *pad = pmf_element_get_static_pad(element_, "src");
    gboolean result = pmf_pad_send_event(pad, event);
    pmf_object_unref(pad);
    return result;
  }

  // Asks the element's source pad for the duration in |format|; -2 when it cannot say.
  gint64 query_duration(PmfFormat format) {
    PmfPad *pad = pmf_element_get_static_pad(element_, "src");
    PmfQuery *query = pmf_query_new_duration(format);
    gint64 duration = -2;
    if (pmf_pad_query(pad, query))
      pmf_query_parse_duration(query, NULL, &duration);
    pmf_query_unref(query);
    pmf_object_unref(pad);
    return duration;
  }

  std::vector<PmfBuffer *> output() const {
    std::vector<PmfBuffer *> out;
    for (GList *l = buffers; l; l = l->next)
      out.push_back(PMF_BUFFER(l->data));
    return out;
  }

  // The text of the first error posted, empty when none.
  std::string error_text() {
    while (PmfMessage *message = pmf_bus_pop(bus_)) {
      std::string text;
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
        GError *error = nullptr;
        pmf_message_parse_error(message, &error, NULL);
        text = error->message;
        g_error_free(error);
      }
      pmf_message_unref(message);
      if (!text.empty())
        return text;
    }
    return "";
  }

  // The values the tag events gave for |tag|, in order, as text.
  std::vector<std::string> tag_values(const gchar *tag) const {
    std::vector<std::string> values;
    for (PmfEvent *event : received_events) {
      if (PMF_EVENT_TYPE(event) != PMF_EVENT_TAG)
        continue;
      PmfTagList *list;
      pmf_event_parse_tag(event, &list);
      const GValue *value = pmf_tag_list_get_value_index(list, tag, 0);
      if (!value)
        continue;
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

}  // namespace pmf::mpegaudioparse::testing
