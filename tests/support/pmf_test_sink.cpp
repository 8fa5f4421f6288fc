// "checksink": checks and counts the test stream, in push or pull mode, with an optional
// asynchronous preroll.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_stream.h"

#include <pmf/cxx/lock.h>

namespace {

// Implements a sink element that compares each buffer with the expected test stream and keeps the
// tally in a TestSinkStats, which tests copy or wait on. Data enters through chain in push mode or
// pull_loop in pull mode, as activate decides, and both hand it to render. Events end up in
// record_event, which wakes test_sink_wait_eos at end of stream. The object lock guards settings,
// statistics and waiting_preroll, and is released before messages are posted. With async set,
// change_state returns ASYNC and the first rendered buffer completes the change through
// commit_preroll.
struct PmfTestSink {
  PmfElement element;
  PmfPad *sinkpad;
  GCond *eos_cond;  // broadcast with the object lock when end of stream arrives

  // Under the object lock:
  gboolean async;
  gboolean pull;
  guint blocksize;
  bool waiting_preroll;  // READY to PAUSED waits for the first buffer
  // Held by pointer because GObject allocates the instance without running C++ constructors; made
  // in init and deleted in finalize.
  pmf::test::TestSinkStats *stats;

  // Streaming thread (pull mode), under the pad's stream lock:
  guint64 pull_offset;
};

struct PmfTestSinkClass {
  PmfElementClass parent_class;
};

enum { PROP_0, PROP_ASYNC, PROP_PULL, PROP_BLOCKSIZE };

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

GType pmf_test_sink_get_type();
G_DEFINE_TYPE(PmfTestSink, pmf_test_sink, PMF_TYPE_ELEMENT)

PmfTestSink *as_sink(gpointer element) {
  return G_TYPE_CHECK_INSTANCE_CAST(element, pmf_test_sink_get_type(), PmfTestSink);
}

// Completes an asynchronous READY to PAUSED when it waits for this buffer.
void commit_preroll(PmfTestSink *sink) {
  bool commit;
  {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    // Reading and clearing under one lock lets a single buffer complete the change; later ones
    // return early.
    commit = sink->waiting_preroll;
    sink->waiting_preroll = false;
  }
  if (!commit)
    return;
  auto *element = PMF_ELEMENT(sink);
  pmf_element_continue_state(element, PMF_STATE_CHANGE_SUCCESS);
  pmf_element_post_message(element, pmf_message_new_async_done(PMF_OBJECT(sink)));
}

// Checks and counts |buffer| (transfer full).
void render(PmfTestSink *sink, PmfBuffer *buffer) {
  {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    pmf::test::TestSinkStats &stats = *sink->stats;
    // stats.bytes is the offset expected next: after two buffers of 64 bytes, the third must start
    // at 128. A mismatch is not forgotten, as in_order stays false until the statistics are reset.
    if (PMF_BUFFER_OFFSET(buffer) != stats.bytes || !pmf::test::is_stream_data(buffer, stats.bytes))
      stats.in_order = false;
    ++stats.buffers;
    stats.bytes += PMF_BUFFER_SIZE(buffer);
  }
  pmf_buffer_unref(buffer);
  // Called after the guard's scope ends, because commit_preroll takes the same lock.
  commit_preroll(sink);
}

void record_event(PmfTestSink *sink, PmfEventType type) {
  {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    sink->stats->events.push_back(type);
    if (type != PMF_EVENT_EOS)
      return;
    // Set and broadcast under the lock, so a waiter cannot miss the change between its test of eos
    // and its wait.
    sink->stats->eos = true;
    g_cond_broadcast(sink->eos_cond);
  }
  pmf_element_post_message(PMF_ELEMENT(sink), pmf_message_new_eos(PMF_OBJECT(sink)));
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  // render takes over the buffer. Wrong data shows only in the statistics, never in the flow
  // returned upstream.
  render(as_sink(PMF_PAD_PARENT(pad)), buffer);
  return PMF_FLOW_OK;
}

gboolean event(PmfPad *pad, PmfEvent *ev) noexcept {
  record_event(as_sink(PMF_PAD_PARENT(pad)), PMF_EVENT_TYPE(ev));
  pmf_event_unref(ev);
  return TRUE;
}

void pull_loop(gpointer data) noexcept {
  auto *pad = PMF_PAD(data);
  PmfTestSink *sink = as_sink(PMF_PAD_PARENT(pad));
  guint blocksize;
  {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    blocksize = sink->blocksize;
  }
  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret = pmf_pad_pull_range(pad, sink->pull_offset, blocksize, &buffer);
  if (ret == PMF_FLOW_OK) {
    // Advances by what arrived, not by what was asked for: 100 bytes at blocksize 64 come as 64
    // and 36, and the next pull is at 100. The size is read before render drops the buffer.
    sink->pull_offset += PMF_BUFFER_SIZE(buffer);
    render(sink, buffer);
    return;
  }
  // Any result but OK ends the loop, and without the pause the task would call it again.
  // UNEXPECTED is the end of the data and is recorded like an EOS event from upstream; of the
  // other results, only fatal ones post an error.
  pmf_pad_pause_task(pad);
  if (ret == PMF_FLOW_UNEXPECTED)
    record_event(sink, PMF_EVENT_EOS);
  else if (pmf::test::is_fatal_flow(ret))
    PMF_ELEMENT_ERROR(sink, STREAM, FAILED, ("Internal data stream error."),
                      ("streaming stopped, reason %s", pmf_flow_get_name(ret)));
}

gboolean activate(PmfPad *pad) noexcept {
  PmfTestSink *sink = as_sink(PMF_PAD_PARENT(pad));
  gboolean pull;
  {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    pull = sink->pull;
  }
  // Pull mode needs both the property and an upstream that can serve ranges; otherwise the pad
  // falls back to push.
  if (pull && pmf_pad_check_pull_range(pad))
    return pmf_pad_activate_pull(pad, TRUE);
  return pmf_pad_activate_push(pad, TRUE);
}

gboolean activate_pull(PmfPad *pad, gboolean active) noexcept {
  if (!active)
    return pmf_pad_stop_task(pad);
  // Reset before the task starts, since pull_loop uses the offset from its first run on.
  as_sink(PMF_PAD_PARENT(pad))->pull_offset = 0;
  return pmf_pad_start_task(pad, pull_loop, pad);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfTestSink *sink = as_sink(element);
  bool async = false;
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    // Set before the pads are active, so that the first buffer finds it.
    {
      pmf::MutexGuard guard(pmf::object_lock(sink));
      // The local copy keeps the message and the return value below consistent if the property
      // changes meanwhile. The statistics start afresh on every READY to PAUSED.
      async = sink->async;
      sink->waiting_preroll = async;
      *sink->stats = pmf::test::TestSinkStats();
    }
    if (async)
      pmf_element_post_message(element, pmf_message_new_async_start(PMF_OBJECT(element), FALSE));
  }

  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_test_sink_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    // Drops a preroll that no buffer completed, so that it does not outlive this run.
    sink->waiting_preroll = false;
  }
  return async ? PMF_STATE_CHANGE_ASYNC : ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTestSink *sink = as_sink(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_ASYNC:
      sink->async = g_value_get_boolean(value);
      break;
    case PROP_PULL:
      sink->pull = g_value_get_boolean(value);
      break;
    case PROP_BLOCKSIZE:
      sink->blocksize = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTestSink *sink = as_sink(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_ASYNC:
      g_value_set_boolean(value, sink->async);
      break;
    case PROP_PULL:
      g_value_set_boolean(value, sink->pull);
      break;
    case PROP_BLOCKSIZE:
      g_value_set_uint(value, sink->blocksize);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfTestSink *sink = as_sink(object);
  delete sink->stats;
  g_cond_clear(sink->eos_cond);
  g_free(sink->eos_cond);
  // Chained up last, because the parent's finalize ends the instance whose fields are released
  // above.
  G_OBJECT_CLASS(pmf_test_sink_parent_class)->finalize(object);
}

void pmf_test_sink_class_init(PmfTestSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  element_class->change_state = change_state;

  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_ASYNC,
      g_param_spec_boolean("async", "async", "Complete PAUSED on the first buffer", FALSE, flags));
  g_object_class_install_property(
      gobject_class, PROP_PULL,
      g_param_spec_boolean("pull", "pull", "Pull data when upstream can", FALSE, flags));
  g_object_class_install_property(
      gobject_class, PROP_BLOCKSIZE,
      g_param_spec_uint("blocksize", "blocksize", "Bytes pulled at a time", 1, G_MAXUINT, 64,
                        flags));

  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Test sink", "Sink/Test",
                                       "Checks and counts numbered bytes", "Plumora developers");
}

void pmf_test_sink_init(PmfTestSink *sink) {
  sink->eos_cond = g_new(GCond, 1);
  g_cond_init(sink->eos_cond);
  // Repeats the default of the property's spec, which GObject does not apply to the field by
  // itself. async and pull need no line here, as instance memory starts zeroed.
  sink->blocksize = 64;
  sink->stats = new pmf::test::TestSinkStats();
  sink->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(sink->sinkpad, chain);
  pmf_pad_set_event_function(sink->sinkpad, event);
  pmf_pad_set_activate_function(sink->sinkpad, activate);
  pmf_pad_set_activatepull_function(sink->sinkpad, activate_pull);
  pmf_element_add_pad(PMF_ELEMENT(sink), sink->sinkpad);
  PMF_OBJECT_FLAG_SET(sink, PMF_ELEMENT_IS_SINK);
}

}  // namespace

namespace pmf::test {

GType test_sink_get_type() {
  return pmf_test_sink_get_type();
}

TestSinkStats test_sink_get_stats(PmfElement *element) {
  PmfTestSink *sink = as_sink(element);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  // Returns a copy made under the lock, so the caller's figures belong together while streaming
  // goes on.
  return *sink->stats;
}

bool test_sink_wait_eos(PmfElement *element, gint64 timeout_us) {
  PmfTestSink *sink = as_sink(element);
  // A fixed deadline, so that wakeups without end of stream do not lengthen the wait.
  gint64 end_time = g_get_monotonic_time() + bound_us(timeout_us);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  while (!sink->stats->eos)
    if (!g_cond_wait_until(sink->eos_cond, PMF_OBJECT_GET_LOCK(sink), end_time))
      break;
  // Reads the flag again after a timeout, so an end of stream that arrived right at the deadline
  // still counts.
  return sink->stats->eos;
}

}  // namespace pmf::test
