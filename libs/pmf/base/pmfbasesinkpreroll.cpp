// PmfBaseSink preroll: completing the state change on the first buffer, waiting in PAUSED,
// the preroll queue, rendering what comes out of it, and flushing.

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfbasesink_private.h>

#define PMF_CAT_DEFAULT pmf_base_sink_debug

namespace {

using pmf::MutexGuard;
using pmf::detail::base_sink_class;
using pmf::detail::base_sink_first_buffer;
using pmf::detail::BufferTimes;
using pmf::detail::SinkObjectKind;

// Tells the class and the bus about a state change the sink made by itself.
void announce(PmfElement *element, PmfState old_state, PmfState new_state, PmfState pending) {
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  if (klass->state_changed)
    klass->state_changed(element, old_state, new_state, pending);
  pmf_element_post_message(
      element, pmf_message_new_state_changed(PMF_OBJECT(element), old_state, new_state, pending));
}

// The kind of |obj|, which came out of the preroll queue or from a subclass.
SinkObjectKind object_kind(PmfMiniObject *obj) {
  if (PMF_IS_BUFFER(obj))
    return SinkObjectKind::kBuffer;
  if (PMF_IS_BUFFER_LIST(obj))
    return SinkObjectKind::kBufferList;
  return SinkObjectKind::kEvent;
}

// Completes the asynchronous state change the sink waits for: the sink reached PAUSED (or
// PLAYING, when that was asked meanwhile). Returns false when the sink is on its way down
// and the streaming thread must stop. Preroll lock held.
bool commit_state(PmfBaseSink *sink) {
  PmfElement *element = PMF_ELEMENT_CAST(sink);
  PmfBaseSinkPrivate *priv = sink->priv;
  PmfState current, next, pending, post_pending;
  bool post_paused = false, post_playing = false;
  {
    MutexGuard guard(pmf::object_lock(sink));
    current = PMF_STATE(element);
    next = PMF_STATE_NEXT(element);
    pending = post_pending = PMF_STATE_PENDING(element);
    priv->locked.get(sink).have_latency = true;
    switch (pending) {
      case PMF_STATE_PLAYING:
        sink->need_preroll = FALSE;
        post_playing = true;
        post_paused = current == PMF_STATE_READY;
        break;
      case PMF_STATE_PAUSED:
        sink->need_preroll = TRUE;
        post_paused = true;
        post_pending = PMF_STATE_VOID_PENDING;
        break;
      case PMF_STATE_VOID_PENDING:
        // Nothing to complete: the state says whether to wait for PLAYING.
        sink->need_preroll = current == PMF_STATE_PAUSED;
        if (current >= PMF_STATE_PAUSED)
          return true;
        sink->flushing = TRUE;
        return false;
      default:
        PMF_DEBUG_OBJECT(sink, "going down to %s, not committing",
                         pmf_element_state_get_name(pending));
        sink->need_preroll = FALSE;
        sink->flushing = TRUE;
        return false;
    }
    PMF_STATE(element) = pending;
    PMF_STATE_NEXT(element) = PMF_STATE_VOID_PENDING;
    PMF_STATE_PENDING(element) = PMF_STATE_VOID_PENDING;
    PMF_STATE_RETURN(element) = PMF_STATE_CHANGE_SUCCESS;
    sink->playing_async = FALSE;
    priv->commited = true;
  }
  PMF_DEBUG_OBJECT(sink, "prerolled, committing the state change to %s",
                   pmf_element_state_get_name(pending));
  if (post_paused)
    announce(element, current, next, post_pending);
  if (post_playing) {
    announce(element, next, pending, PMF_STATE_VOID_PENDING);
    if (PmfBaseSinkClass *klass = base_sink_class(sink); klass->async_play)
      klass->async_play(sink);
  }
  pmf_element_post_message(element, pmf_message_new_async_done(PMF_OBJECT(sink)));
  PMF_STATE_BROADCAST(element);
  return true;
}

// Gives the subclass the preroll buffer when one is due, and completes the state change.
// Preroll lock held.
PmfFlowReturn preroll_object(PmfBaseSink *sink, PmfMiniObject *obj, SinkObjectKind kind) {
  PmfBaseSinkPrivate *priv = sink->priv;
  // A frame step skips the object; the buffer after the step prerolls.
  if (priv->step.active)
    return PMF_FLOW_OK;
  if (PmfBuffer *buffer = priv->call_preroll ? base_sink_first_buffer(obj, kind) : nullptr) {
    pmf::detail::base_sink_set_last_buffer(sink, buffer);
    if (PmfBaseSinkClass *klass = base_sink_class(sink); klass->preroll) {
      PmfFlowReturn ret = klass->preroll(sink, buffer);
      if (ret != PMF_FLOW_OK) {
        PMF_DEBUG_OBJECT(sink, "preroll failed: %s", pmf_flow_get_name(ret));
        return ret;
      }
    }
    priv->call_preroll = false;
  }
  if (sink->playing_async && !commit_state(sink))
    return PMF_FLOW_WRONG_STATE;
  return PMF_FLOW_OK;
}

// Renders a buffer list through render_list, or each of its groups as one buffer.
PmfFlowReturn render_list(PmfBaseSink *sink, PmfBufferList *list) {
  PmfBaseSinkClass *klass = base_sink_class(sink);
  if (klass->render_list)
    return klass->render_list(sink, list);
  PmfFlowReturn ret = PMF_FLOW_OK;
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list);
  while (ret == PMF_FLOW_OK && pmf_buffer_list_iterator_next_group(it)) {
    pmf::MiniObjectRef<PmfBuffer> group(pmf::kAdopt, pmf_buffer_list_iterator_merge_group(it));
    if (group && klass->render)
      ret = klass->render(sink, group.get());
  }
  pmf_buffer_list_iterator_free(it);
  return ret;
}

// Acts on a serialized event in stream order: the subclass sees it, end of stream is
// posted, a new segment configures rendering.
void render_event(PmfBaseSink *sink, PmfEvent *event) {
  PmfBaseSinkClass *klass = base_sink_class(sink);
  bool handled = !klass->event || klass->event(sink, event);
  if (!handled || sink->flushing)
    return;
  sink->priv->seqnum = pmf_event_get_seqnum(event);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS: {
      {
        MutexGuard guard(pmf::object_lock(sink));
        sink->eos = TRUE;
      }
      PMF_DEBUG_OBJECT(sink, "posting end of stream");
      PmfMessage *message = pmf_message_new_eos(PMF_OBJECT(sink));
      pmf_message_set_seqnum(message, sink->priv->seqnum);
      pmf_element_post_message(PMF_ELEMENT_CAST(sink), message);
      break;
    }
    case PMF_EVENT_NEWSEGMENT: {
      MutexGuard guard(pmf::object_lock(sink));
      pmf::detail::apply_new_segment(&sink->segment, event);
      break;
    }
    default:
      break;
  }
}

// Synchronises and renders |obj| (transfer full) of |kind|: a buffer, a buffer list or an
// event; |times| as for base_sink_queue_object. Preroll lock held.
PmfFlowReturn render_object(PmfBaseSink *sink, PmfMiniObject *obj, SinkObjectKind kind,
                            const BufferTimes *times) {
  pmf::MiniObjectRef<PmfMiniObject> owned(pmf::kAdopt, obj);
  PmfBaseSinkPrivate *priv = sink->priv;
  pmf::detail::SyncOutcome outcome;
  PmfFlowReturn ret = pmf::detail::base_sink_do_sync(sink, obj, kind, times, &outcome);
  const bool late = outcome.late;
  if (ret != PMF_FLOW_OK)
    return ret;
  const bool is_event = kind == SinkObjectKind::kEvent;
  if (outcome.stepped)
    return sink->flushing ? PMF_FLOW_WRONG_STATE : PMF_FLOW_OK;
  if (late) {
    ++priv->dropped;
    PMF_DEBUG_OBJECT(sink, "dropping a late buffer");
  } else if (is_event) {
    render_event(sink, PMF_EVENT_CAST(obj));
  } else {
    if (!outcome.last_buffer_set)
      pmf::detail::base_sink_set_last_buffer(sink, base_sink_first_buffer(obj, kind));
    PmfBaseSinkClass *klass = base_sink_class(sink);
    if (kind == SinkObjectKind::kBuffer)
      ret = klass->render ? klass->render(sink, PMF_BUFFER_CAST(obj)) : PMF_FLOW_OK;
    else
      ret = render_list(sink, PMF_BUFFER_LIST_CAST(obj));
  }
  if (sink->flushing)
    return PMF_FLOW_WRONG_STATE;
  if (!is_event)
    pmf::detail::base_sink_count_rendered(sink, late);
  return ret;
}

}  // namespace

namespace pmf::detail {

PmfFlowReturn base_sink_queue_object(PmfBaseSink *sink, PmfMiniObject *obj, SinkObjectKind kind,
                                     bool prerollable, const BufferTimes *times) {
  if (sink->need_preroll) {
    if (prerollable)
      ++sink->preroll_queued;
    const gint length = sink->preroll_queued;
    // The first prerollable object completes the preroll.
    if (length == 1) {
      // The subclass prerolls in between: the times are worked out again when it renders.
      times = nullptr;
      if (PmfFlowReturn ret = preroll_object(sink, obj, kind); ret != PMF_FLOW_OK) {
        pmf_mini_object_unref(obj);
        // A failed preroll fails the state change; a sink on its way down just stops.
        if (ret != PMF_FLOW_WRONG_STATE)
          pmf_element_abort_state(PMF_ELEMENT_CAST(sink));
        return ret;
      }
    }
    // Committing may have taken the sink to PLAYING already.
    if (sink->need_preroll && length <= sink->preroll_queue_max_len) {
      PMF_DEBUG_OBJECT(sink, "queueing, %d of %d prerolled", length, sink->preroll_queue_max_len);
      g_queue_push_tail(sink->preroll_queue, obj);
      if (kind == SinkObjectKind::kEvent)
        ++sink->events_queued;
      else
        ++sink->buffers_queued;
      return PMF_FLOW_OK;
    }
  }
  // Render what waited first, then |obj|; each may block until PLAYING. The queue is mostly
  // empty: looked at without a call.
  if (sink->preroll_queue->length > 0) {
    // What renders before |obj| may change what its times are: they are worked out again.
    times = nullptr;
    while (auto *queued = static_cast<PmfMiniObject *>(g_queue_pop_head(sink->preroll_queue))) {
      if (PmfFlowReturn ret = render_object(sink, queued, object_kind(queued), nullptr);
          ret != PMF_FLOW_OK) {
        pmf_mini_object_unref(obj);
        return ret;
      }
    }
  }
  base_sink_clear_queue_counts(sink);
  if (kind == SinkObjectKind::kBuffer && times && !base_sink_syncs(sink))
    return base_sink_render_unsynced(sink, PMF_BUFFER_CAST(obj), *times);
  return render_object(sink, obj, kind, times);
}

void base_sink_flush_preroll_queue(PmfBaseSink *sink) {
  while (auto *queued = static_cast<PmfMiniObject *>(g_queue_pop_head(sink->preroll_queue)))
    pmf_mini_object_unref(queued);
  sink->eos = FALSE;
  sink->eos_queued = FALSE;
  sink->have_preroll = FALSE;
  base_sink_clear_queue_counts(sink);
  sink->priv->received_eos = false;
  {
    MutexGuard guard(pmf::object_lock(sink));
    // The latency is known again after the next preroll.
    if (sink->priv->locked.get(sink).async_enabled)
      sink->priv->locked.get(sink).have_latency = false;
  }
  PMF_BASE_SINK_PREROLL_SIGNAL(sink);
}

void base_sink_set_flushing(PmfBaseSink *sink, bool flushing) {
  PmfBaseSinkClass *klass = base_sink_class(sink);
  // The subclass may block in render, which holds the preroll lock.
  if (flushing && klass->unlock)
    klass->unlock(sink);
  PMF_BASE_SINK_PREROLL_LOCK(sink);
  sink->flushing = flushing;
  if (flushing) {
    sink->priv->step.active = false;
    if (klass->unlock_stop)
      klass->unlock_stop(sink);
    // Wanted before the clock wait returns, so that the buffer becomes the next preroll.
    sink->need_preroll = TRUE;
    if (sink->clock_id)
      pmf_clock_id_unschedule(sink->clock_id);
    base_sink_flush_preroll_queue(sink);
  }
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
}

}  // namespace pmf::detail

PmfFlowReturn pmf_base_sink_wait_preroll(PmfBaseSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), PMF_FLOW_ERROR);
  sink->have_preroll = TRUE;
  // A frame step lets the thread go on while PAUSED, to skip what it steps over.
  while (sink->need_preroll && !sink->flushing && !sink->priv->step.active) {
    PMF_DEBUG_OBJECT(sink, "waiting in preroll for PLAYING");
    PMF_BASE_SINK_PREROLL_WAIT(sink);
  }
  sink->have_preroll = FALSE;
  return sink->flushing ? PMF_FLOW_WRONG_STATE : PMF_FLOW_OK;
}

PmfFlowReturn pmf_base_sink_do_preroll(PmfBaseSink *sink, PmfMiniObject *obj) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), PMF_FLOW_ERROR);
  const SinkObjectKind kind = object_kind(obj);
  while (sink->need_preroll && !sink->priv->step.active) {
    if (PmfFlowReturn ret = preroll_object(sink, obj, kind); ret != PMF_FLOW_OK)
      return ret;
    // Committing may have made preroll unnecessary (PLAYING was asked meanwhile).
    if (sink->need_preroll) {
      if (PmfFlowReturn ret = pmf_base_sink_wait_preroll(sink); ret != PMF_FLOW_OK)
        return ret;
    }
  }
  return PMF_FLOW_OK;
}
