// PmfBaseSink data flow: buffers and buffer lists pushed to the sink pad, the events that
// reach it (end of stream, segments, flushes), and the pull-mode task.

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfbasesink_private.h>

#include <pmf/cxx/segmentmath.h>

#include <glib/gi18n-lib.h>

#define PMF_CAT_DEFAULT pmf_base_sink_debug

namespace {

using pmf::MutexGuard;
using pmf::detail::base_sink_class;
using pmf::detail::BufferTimes;
using pmf::detail::SinkObjectKind;

PmfBaseSink *sink_of_pad(PmfPad *pad) {
  return PMF_BASE_SINK_CAST(PMF_PAD_PARENT(pad));
}

// A buffer that came without a segment: timestamps are taken to start at 0.
void assume_segment(PmfBaseSink *sink) {
  bool sync;
  {
    MutexGuard guard(pmf::object_lock(sink));
    sync = sink->sync;
    pmf_segment_init(&sink->segment, PMF_FORMAT_TIME);
    sink->have_newsegment = TRUE;
  }
  pmf_segment_init(&sink->priv->clip_segment, PMF_FORMAT_TIME);
  if (sync)
    PMF_ELEMENT_WARNING(
        sink, STREAM, FAILED, (_("Internal data flow problem.")),
        ("Received buffer without a new-segment. Assuming timestamps start from 0."));
}

// Data that reaches a flushing sink, or one that had the end of the stream. Preroll lock held.
[[gnu::noinline]] PmfFlowReturn refuse_data(PmfBaseSink *sink, PmfMiniObject *obj) {
  pmf_mini_object_unref(obj);
  return sink->flushing ? PMF_FLOW_WRONG_STATE : PMF_FLOW_UNEXPECTED;
}

// Handles a buffer or buffer list (transfer full) in push or pull mode. Preroll lock held.
// Inline into the pad's chain function: a buffer reaches the subclass through one call less.
[[gnu::always_inline]] inline PmfFlowReturn chain_locked(PmfBaseSink *sink, PmfMiniObject *obj,
                                                         SinkObjectKind kind) {
  if (G_UNLIKELY(sink->flushing || sink->priv->received_eos))
    return refuse_data(sink, obj);
  if (!sink->have_newsegment)
    assume_segment(sink);

  PmfBuffer *timed = kind == SinkObjectKind::kBuffer
                         ? PMF_BUFFER_CAST(obj)
                         : pmf_buffer_list_get(PMF_BUFFER_LIST_CAST(obj), 0, 0);
  if (!timed)
    return pmf::detail::base_sink_queue_object(sink, obj, kind, true);
  // A subclass that does not sync is still clipped on the buffer's own times.
  const BufferTimes times = pmf::detail::base_sink_buffer_times(sink, timed);
  PmfSegment *clip = &sink->priv->clip_segment;
  if (PMF_CLOCK_TIME_IS_VALID(times.start) && clip->format == PMF_FORMAT_TIME &&
      !pmf::segment_math::clip(*clip, static_cast<gint64>(times.start),
                               static_cast<gint64>(times.stop), nullptr, nullptr)) {
    PMF_LOG_OBJECT(sink, "dropping a buffer outside the segment");
    pmf_mini_object_unref(obj);
    return PMF_FLOW_OK;
  }
  // What queueing comes to for a buffer once the sink is prerolled and does not sync, without
  // its steps: every buffer of a playing stream goes this way.
  if (kind == SinkObjectKind::kBuffer && pmf::detail::base_sink_renders_unsynced(sink)) {
    pmf::detail::base_sink_clear_queue_counts(sink);
    return pmf::detail::base_sink_render_unsynced(sink, PMF_BUFFER_CAST(obj), times);
  }
  return pmf::detail::base_sink_queue_object(sink, obj, kind, true, &times);
}

[[gnu::always_inline]] inline PmfFlowReturn chain_main(PmfBaseSink *sink, PmfMiniObject *obj,
                                                       SinkObjectKind kind) {
  if (__atomic_load_n(&sink->pad_mode, __ATOMIC_ACQUIRE) != PMF_ACTIVATE_PUSH) {
    // End of stream tells the pushing peer to stop; no error is posted.
    PMF_WARNING_OBJECT(sink, "data pushed to a sink pad not in push mode");
    pmf_mini_object_unref(obj);
    return PMF_FLOW_UNEXPECTED;
  }
  PMF_BASE_SINK_PREROLL_LOCK(sink);
  PmfFlowReturn ret = chain_locked(sink, obj, kind);
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
  return ret;
}

// Queues a serialized event that takes no part in preroll. Preroll lock held.
bool queue_event(PmfBaseSink *sink, PmfEvent *event) {
  if (sink->flushing || sink->priv->received_eos) {
    pmf_event_unref(event);
    return false;
  }
  return pmf::detail::base_sink_queue_object(sink, PMF_MINI_OBJECT_CAST(event),
                                             SinkObjectKind::kEvent, false) == PMF_FLOW_OK;
}

// Preroll lock held.
bool handle_eos(PmfBaseSink *sink, PmfEvent *event) {
  if (sink->flushing || sink->priv->received_eos) {
    pmf_event_unref(event);
    return false;
  }
  // From now on the sink counts as prerolled and refuses data.
  sink->priv->received_eos = true;
  sink->eos_queued = TRUE;
  return pmf::detail::base_sink_queue_object(sink, PMF_MINI_OBJECT_CAST(event),
                                             SinkObjectKind::kEvent, true) == PMF_FLOW_OK;
}

// Preroll lock held.
bool handle_newsegment(PmfBaseSink *sink, PmfEvent *event) {
  gboolean update;
  pmf_event_parse_new_segment_full(event, &update, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
  if (sink->flushing || (sink->priv->received_eos && !update)) {
    pmf_event_unref(event);
    return false;
  }
  // Incoming buffers are clipped against it now; rendering takes it on in stream order.
  pmf::detail::apply_new_segment(&sink->priv->clip_segment, event);
  if (pmf::detail::base_sink_queue_object(sink, PMF_MINI_OBJECT_CAST(event), SinkObjectKind::kEvent,
                                          false) != PMF_FLOW_OK)
    return false;
  MutexGuard guard(pmf::object_lock(sink));
  sink->have_newsegment = TRUE;
  return true;
}

void flush_start(PmfBaseSink *sink, PmfPad *pad) {
  pmf::detail::base_sink_set_flushing(sink, true);
  // The streaming thread leaves the sink once it sees the flush.
  PMF_PAD_STREAM_LOCK(pad);
  bool async;
  {
    MutexGuard guard(pmf::object_lock(sink));
    async = sink->priv->locked.get(sink).async_enabled;
    if (!async)
      sink->priv->locked.get(sink).have_latency = true;
  }
  PMF_BASE_SINK_PREROLL_LOCK(sink);
  pmf::detail::base_sink_reset_qos(sink);
  // The sink prerolls again after the flush: with "async", it has lost its state.
  sink->playing_async = TRUE;
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
  if (async)
    pmf_element_lost_state(PMF_ELEMENT_CAST(sink));
  else
    pmf_element_set_start_time(PMF_ELEMENT_CAST(sink), 0);
  pmf::detail::base_sink_set_last_buffer(sink, nullptr);
  PMF_PAD_STREAM_UNLOCK(pad);
}

void flush_stop(PmfBaseSink *sink) {
  pmf::detail::base_sink_set_flushing(sink, false);
  PMF_BASE_SINK_PREROLL_LOCK(sink);
  PmfBaseSinkPrivate *priv = sink->priv;
  priv->call_preroll = true;
  priv->eos_rtime = PMF_CLOCK_TIME_NONE;
  {
    MutexGuard guard(pmf::object_lock(sink));
    priv->current_sstart.store(PMF_CLOCK_TIME_NONE, std::memory_order_relaxed);
    priv->current_sstop.store(PMF_CLOCK_TIME_NONE, std::memory_order_relaxed);
    // Running time starts again: the next segment comes after the flush.
    if (sink->pad_mode == PMF_ACTIVATE_PUSH) {
      sink->have_newsegment = FALSE;
      pmf_segment_init(&sink->segment, PMF_FORMAT_UNDEFINED);
      pmf_segment_init(&priv->clip_segment, PMF_FORMAT_UNDEFINED);
    }
  }
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
}

// Ends the pull task after |ret|: end of stream (or segment-done) on UNEXPECTED, the
// stream error and end of stream on a fatal result.
void pause_pulling(PmfBaseSink *sink, PmfPad *pad, PmfFlowReturn ret) {
  PMF_DEBUG_OBJECT(sink, "pausing task, reason %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(pad);
  if (PmfEvent *eos =
          pmf::detail::end_task(PMF_ELEMENT_CAST(sink), &sink->segment, ret, std::nullopt))
    pmf_pad_send_event(pad, eos);
}

void pull_loop(gpointer data) noexcept {
  auto *pad = PMF_PAD(data);
  PmfBaseSink *sink = sink_of_pad(pad);
  guint blocksize;
  {
    MutexGuard guard(pmf::object_lock(sink));
    blocksize = sink->priv->locked.get(sink).blocksize;
  }
  if (blocksize == 0)
    blocksize = G_MAXUINT;  // as much as upstream gives
  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret = pmf_pad_pull_range(pad, sink->offset, blocksize, &buffer);
  if (ret == PMF_FLOW_OK) {
    sink->offset += PMF_BUFFER_SIZE(buffer);
    {
      MutexGuard guard(pmf::object_lock(sink));
      pmf_segment_set_last_stop(&sink->segment, PMF_FORMAT_BYTES,
                                static_cast<gint64>(sink->offset));
    }
    PMF_BASE_SINK_PREROLL_LOCK(sink);
    ret = chain_locked(sink, PMF_MINI_OBJECT_CAST(buffer), SinkObjectKind::kBuffer);
    PMF_BASE_SINK_PREROLL_UNLOCK(sink);
  }
  if (ret != PMF_FLOW_OK)
    pause_pulling(sink, pad, ret);
}

}  // namespace

namespace pmf::detail {

PmfFlowReturn base_sink_pad_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  return chain_main(sink_of_pad(pad), PMF_MINI_OBJECT_CAST(buffer), SinkObjectKind::kBuffer);
}

PmfFlowReturn base_sink_pad_chain_list(PmfPad *pad, PmfBufferList *list) noexcept {
  PmfBaseSink *sink = sink_of_pad(pad);
  if (base_sink_class(sink)->render_list)
    return chain_main(sink, PMF_MINI_OBJECT_CAST(list), SinkObjectKind::kBufferList);
  // Without render_list, each group goes through as one buffer.
  pmf::MiniObjectRef<PmfBufferList> owned(pmf::kAdopt, list);
  PmfFlowReturn ret = PMF_FLOW_OK;
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list);
  while (ret == PMF_FLOW_OK && pmf_buffer_list_iterator_next_group(it)) {
    PmfBuffer *group = pmf_buffer_list_iterator_merge_group(it);
    ret = chain_main(sink, PMF_MINI_OBJECT_CAST(group ? group : pmf_buffer_new()),
                     SinkObjectKind::kBuffer);
  }
  pmf_buffer_list_iterator_free(it);
  return ret;
}

gboolean base_sink_pad_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfBaseSink *sink = sink_of_pad(pad);
  PmfBaseSinkClass *klass = base_sink_class(sink);
  PMF_DEBUG_OBJECT(sink, "received %s event", PMF_EVENT_TYPE_NAME(event));
  bool result;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      PMF_BASE_SINK_PREROLL_LOCK(sink);
      result = handle_eos(sink, event);
      PMF_BASE_SINK_PREROLL_UNLOCK(sink);
      break;
    case PMF_EVENT_NEWSEGMENT:
      PMF_BASE_SINK_PREROLL_LOCK(sink);
      result = handle_newsegment(sink, event);
      PMF_BASE_SINK_PREROLL_UNLOCK(sink);
      break;
    case PMF_EVENT_FLUSH_START:
      if (klass->event)
        klass->event(sink, event);
      flush_start(sink, pad);
      pmf_event_unref(event);
      result = true;
      break;
    case PMF_EVENT_FLUSH_STOP:
      if (klass->event)
        klass->event(sink, event);
      flush_stop(sink);
      pmf_event_unref(event);
      result = true;
      break;
    default:
      if (PMF_EVENT_IS_SERIALIZED(event)) {
        // The subclass sees it in stream order, when it is rendered.
        PMF_BASE_SINK_PREROLL_LOCK(sink);
        result = queue_event(sink, event);
        PMF_BASE_SINK_PREROLL_UNLOCK(sink);
      } else {
        result = !klass->event || klass->event(sink, event);
        pmf_event_unref(event);
      }
      break;
  }
  return result;
}

gboolean base_sink_default_activate_pull(PmfBaseSink *sink, gboolean active) noexcept {
  if (active)
    return pmf_pad_start_task(sink->sinkpad, pull_loop, sink->sinkpad);
  return pmf_pad_stop_task(sink->sinkpad);
}

}  // namespace pmf::detail
