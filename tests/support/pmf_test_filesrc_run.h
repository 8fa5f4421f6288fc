// A decoder behind filesrc in a pipeline, its source pad linked to a pad of the test that
// keeps a given number of buffers and then answers UNEXPECTED, with the bus watched for tags
// and errors: for decoders that play from a task until told to stop.
#pragma once

#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"

namespace pmf::test {

inline PmfStaticPadTemplate g_limit_sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// What one run's test sink pad received.
struct LimitReceived {
  GMutex lock;
  GCond cond;
  std::vector<PmfBuffer *> buffers;
  guint limit = 0;
  bool eos = false;
  std::vector<gint64> segment_starts;       // of the new segments, in arrival order
  std::vector<std::size_t> buffers_at_eos;  // buffers received when each end of stream came
};

inline LimitReceived *received_of(PmfPad *pad) {
  return static_cast<LimitReceived *>(g_object_get_data(G_OBJECT(pad), "received"));
}

inline PmfFlowReturn limit_sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  LimitReceived *r = received_of(pad);
  g_mutex_lock(&r->lock);
  r->buffers.push_back(buffer);
  const bool full = r->buffers.size() >= r->limit;
  g_cond_broadcast(&r->cond);
  g_mutex_unlock(&r->lock);
  return full ? PMF_FLOW_UNEXPECTED : PMF_FLOW_OK;
}

inline gboolean limit_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  LimitReceived *r = received_of(pad);
  g_mutex_lock(&r->lock);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
    r->eos = true;
    r->buffers_at_eos.push_back(r->buffers.size());
  }
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
    gint64 start = 0;
    pmf_event_parse_new_segment(event, nullptr, nullptr, nullptr, &start, nullptr, nullptr);
    r->segment_starts.push_back(start);
  }
  g_cond_broadcast(&r->cond);
  g_mutex_unlock(&r->lock);
  pmf_event_unref(event);
  return TRUE;
}

// What the test pad accepts: the caps the test gave, or anything.
inline PmfCaps *limit_sink_getcaps(PmfPad *pad) noexcept {
  auto *caps = static_cast<PmfCaps *>(g_object_get_data(G_OBJECT(pad), "caps"));
  return caps ? pmf_caps_copy(caps) : pmf_caps_new_any();
}

// filesrc ! |factory| in a pipeline, the decoder's source pad linked to a pad of the test
// that takes |limit| buffers and then answers UNEXPECTED.
class FilesrcRun {
 public:
  FilesrcRun(const char *factory, const std::string &file, const char *caps, guint limit) {
    g_mutex_init(&received_.lock);
    g_cond_init(&received_.cond);
    received_.limit = limit;
    pipeline_ = pmf_pipeline_new(nullptr);
    pmf_object_ref_sink(pipeline_);
    filesrc_ = pmf_element_factory_make("filesrc", nullptr);
    dec_ = pmf_element_factory_make(factory, nullptr);
    EXPECT_NE(dec_, nullptr);
    g_object_set(filesrc_, "location", file.c_str(), nullptr);
    pmf_bin_add_many(PMF_BIN(pipeline_), filesrc_, dec_, nullptr);
    EXPECT_TRUE(pmf_element_link(filesrc_, dec_));
    sink_ = pmf_pad_new_from_static_template(&g_limit_sink_template, "sink");
    g_object_set_data(G_OBJECT(sink_), "received", &received_);
    pmf_pad_set_chain_function(sink_, limit_sink_chain);
    pmf_pad_set_event_function(sink_, limit_sink_event);
    if (caps) {
      g_object_set_data_full(G_OBJECT(sink_), "caps", pmf_caps_from_string(caps),
                             [](gpointer c) { pmf_caps_unref(static_cast<PmfCaps *>(c)); });
    }
    pmf_pad_set_getcaps_function(sink_, limit_sink_getcaps);
    PmfPad *src = pmf_element_get_static_pad(dec_, "src");
    EXPECT_EQ(pmf_pad_link(src, sink_), PMF_PAD_LINK_OK);
    pmf_object_unref(src);
    pmf_pad_set_active(sink_, TRUE);
  }
  ~FilesrcRun() {
    pmf_element_set_state(pipeline_, PMF_STATE_NULL);
    pmf_pad_set_active(sink_, FALSE);
    pmf_object_unref(sink_);
    pmf_object_unref(pipeline_);
    for (PmfBuffer *b : received_.buffers)
      pmf_buffer_unref(b);
    if (tags_)
      pmf_tag_list_free(tags_);
    g_mutex_clear(&received_.lock);
    g_cond_clear(&received_.cond);
  }
  PmfElement *dec() const { return dec_; }
  PmfElement *filesrc() const { return filesrc_; }
  PmfPad *src_pad() const { return PMF_PAD_PEER(sink_); }

  // Puts |element| (transfer full, floating) between |after| and the test's pad.
  void relink_after(PmfElement *after, PmfElement *element) {
    pmf_bin_add(PMF_BIN(pipeline_), element);
    PmfPad *src = pmf_element_get_static_pad(after, "src");
    pmf_pad_unlink(src, sink_);
    pmf_object_unref(src);
    EXPECT_TRUE(pmf_element_link(after, element));
    PmfPad *element_src = pmf_element_get_static_pad(element, "src");
    EXPECT_EQ(pmf_pad_link(element_src, sink_), PMF_PAD_LINK_OK);
    pmf_object_unref(element_src);
  }
  void play() { pmf_element_set_state(pipeline_, PMF_STATE_PLAYING); }

  // Waits up to 20 s for the end of stream (after the limit) or an error; the error's
  // message, or "".
  std::string wait() {
    PmfBus *bus = pmf_element_get_bus(pipeline_);
    std::string error;
    const gint64 end = g_get_monotonic_time() + bound_us(20 * G_TIME_SPAN_SECOND);
    for (;;) {
      PmfMessage *m = pmf_bus_timed_pop_filtered(
          bus, 10 * PMF_MSECOND, PmfMessageType(PMF_MESSAGE_ERROR | PMF_MESSAGE_TAG));
      if (m && PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR) {
        GError *e = nullptr;
        gchar *debug = nullptr;
        pmf_message_parse_error(m, &e, &debug);
        error = e->message;
        debug_ = debug ? debug : "";
        g_error_free(e);
        g_free(debug);
        pmf_message_unref(m);
        break;
      }
      if (m) {
        PmfTagList *tags = nullptr;
        pmf_message_parse_tag(m, &tags);
        if (tags_)
          pmf_tag_list_free(tags_);
        tags_ = tags;
        pmf_message_unref(m);
      }
      g_mutex_lock(&received_.lock);
      const bool eos = received_.eos;
      g_mutex_unlock(&received_.lock);
      if (eos || g_get_monotonic_time() > end)
        break;
    }
    pmf_object_unref(bus);
    return error;
  }
  // Waits as wait() does, then up to 2 s for the end of stream; the debug text of the error,
  // or "".
  std::string wait_error_debug() {
    debug_.clear();
    wait();
    const gint64 end = g_get_monotonic_time() + bound_us(2 * G_TIME_SPAN_SECOND);
    g_mutex_lock(&received_.lock);
    while (!received_.eos && g_cond_wait_until(&received_.cond, &received_.lock, end)) {
    }
    g_mutex_unlock(&received_.lock);
    return debug_;
  }
  // The "duration" tag, or PMF_CLOCK_TIME_NONE.
  guint64 duration_tag() const {
    guint64 value = PMF_CLOCK_TIME_NONE;
    if (tags_)
      pmf_tag_list_get_uint64(tags_, PMF_TAG_DURATION, &value);
    return value;
  }
  // The last tag list posted, or NULL (transfer none).
  const PmfTagList *tags() const { return tags_; }
  std::string tag(const char *name) const {
    gchar *value = nullptr;
    if (!tags_ || !pmf_tag_list_get_string(tags_, name, &value))
      return "";
    std::string out = value;
    g_free(value);
    return out;
  }
  std::vector<PmfBuffer *> buffers() {
    g_mutex_lock(&received_.lock);
    std::vector<PmfBuffer *> out = received_.buffers;
    g_mutex_unlock(&received_.lock);
    return out;
  }
  std::vector<gint64> segment_starts() {
    g_mutex_lock(&received_.lock);
    std::vector<gint64> out = received_.segment_starts;
    g_mutex_unlock(&received_.lock);
    return out;
  }
  std::vector<std::size_t> buffers_at_eos() {
    g_mutex_lock(&received_.lock);
    std::vector<std::size_t> out = received_.buffers_at_eos;
    g_mutex_unlock(&received_.lock);
    return out;
  }
  bool eos() {
    g_mutex_lock(&received_.lock);
    const bool eos = received_.eos;
    g_mutex_unlock(&received_.lock);
    return eos;
  }
  void set_state(PmfState state) { pmf_element_set_state(pipeline_, state); }
  // Forgets what arrived and takes |limit| buffers more.
  void restart(guint limit) {
    g_mutex_lock(&received_.lock);
    for (PmfBuffer *b : received_.buffers)
      pmf_buffer_unref(b);
    received_.buffers.clear();
    received_.eos = false;
    received_.limit = limit;
    g_mutex_unlock(&received_.lock);
  }
  // Waits up to 10 s for |count| buffers; whether they came.
  bool wait_buffers(std::size_t count) {
    const gint64 end = g_get_monotonic_time() + bound_us(10 * G_TIME_SPAN_SECOND);
    g_mutex_lock(&received_.lock);
    while (received_.buffers.size() < count &&
           g_cond_wait_until(&received_.cond, &received_.lock, end)) {
    }
    const bool ok = received_.buffers.size() >= count;
    g_mutex_unlock(&received_.lock);
    return ok;
  }
  FilesrcRun(const FilesrcRun &) = delete;
  FilesrcRun &operator=(const FilesrcRun &) = delete;

 private:
  LimitReceived received_;
  PmfElement *pipeline_ = nullptr;
  PmfElement *filesrc_ = nullptr;
  PmfElement *dec_ = nullptr;
  PmfPad *sink_ = nullptr;
  PmfTagList *tags_ = nullptr;
  std::string debug_;
};

}  // namespace pmf::test
