// "funnel": N inputs merged into one output in running time.

#include "plugins/elements/pmffunnel.h"

#include "plugins/elements/routing_pads.h"

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_funnel_debug);
#define PMF_CAT_DEFAULT pmf_funnel_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// What the funnel keeps about one sink pad, attached to the pad.
struct SinkPadState {
  // The segment of the pad's stream; the pad's streaming thread (stream lock) only.
  PmfSegment segment;
  // End of stream arrived; under the funnel's object lock.
  bool eos = false;

  // Until a new segment event arrives the format is UNDEFINED, and chain then passes buffers on
  // with their timestamps unchanged.
  SinkPadState() { pmf_segment_init(&segment, PMF_FORMAT_UNDEFINED); }
};

constexpr pmf::elements::PadData<SinkPadState> sink_pad_state("pmf-funnel-sink-pad");

SinkPadState *state_of(PmfPad *pad) {
  return sink_pad_state.of(pad);
}

}  // namespace

struct _PmfFunnelPrivate {
  PmfPad *srcpad = nullptr;  // owned by the element

  pmf::ObjectLocked<guint> pad_counter;  // the next number of a request pad
  // Downstream has had its segment, or its end of stream, since the start or the last flush.
  // What goes out of the source pad goes under its stream lock, one item at a time, the segment
  // first.
  bool segment_sent PMF_GUARDED_BY(PMF_PAD_GET_STREAM_LOCK(srcpad)) = false;
  bool eos_sent PMF_GUARDED_BY(PMF_PAD_GET_STREAM_LOCK(srcpad)) = false;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfFunnel, pmf_funnel, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfFunnel, pmf_funnel, PmfFunnelPrivate)

namespace {

PmfFunnel *funnel_of(PmfPad *pad) {
  return PMF_FUNNEL(PMF_PAD_PARENT(pad));
}

void send_segment_once(PmfFunnel *funnel)
    PMF_REQUIRES(PMF_PAD_GET_STREAM_LOCK(funnel->priv->srcpad)) {
  if (funnel->priv->segment_sent)
    return;
  funnel->priv->segment_sent = true;
  // Open-ended from 0 at rate 1.0, so the running times that chain writes as timestamps are
  // already on this segment's scale.
  pmf_pad_push_event(funnel->priv->srcpad,
                     pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
}

// Streaming thread of |pad|.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfFunnel *funnel = funnel_of(pad);
  PmfSegment *segment = &state_of(pad)->segment;
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  if (segment->format == PMF_FORMAT_TIME && PMF_CLOCK_TIME_IS_VALID(timestamp)) {
    // With a segment that starts at 5 s, at rate 1.0 and with no earlier running time, a buffer at
    // 7 s gets 2 s; one at 3 s lies before the start, gets a negative result and is dropped.
    const gint64 running_time =
        pmf_segment_to_running_time(segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
    if (running_time < 0) {
      PMF_DEBUG_OBJECT(funnel, "buffer of %s outside its segment, dropped", PMF_PAD_NAME(pad));
      // chain owns the buffer, so a drop must release it; returning OK keeps upstream sending.
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    }
    // Must come before the timestamp is overwritten: the position is kept in the segment's own
    // time, not in running time.
    pmf_segment_set_last_stop(segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
    // The buffer may be shared, and other holders must not see the new timestamp. The call may
    // return a different buffer, so its result replaces the old pointer.
    buffer = pmf_buffer_make_metadata_writable(buffer);
    PMF_BUFFER_TIMESTAMP(buffer) = static_cast<PmfClockTime>(running_time);
  }

  // Held through the push, so the sink pads' threads take turns and no buffer can get ahead of the
  // segment.
  pmf::elements::StreamLock output(funnel->priv->srcpad);
  send_segment_once(funnel);
  return pmf_pad_push(funnel->priv->srcpad, buffer);
}

// Whether every sink pad has received end of stream.
bool all_ended(PmfFunnel *funnel) {
  pmf::MutexGuard guard(pmf::object_lock(funnel));
  for (GList *l = PMF_ELEMENT(funnel)->sinkpads; l; l = l->next)
    if (!state_of(PMF_PAD_CAST(l->data))->eos)
      return false;
  // A funnel with no sink pads does not count as ended, so releasing the last pad sends no end of
  // stream.
  return PMF_ELEMENT(funnel)->sinkpads != nullptr;
}

void set_eos(PmfFunnel *funnel, PmfPad *pad, bool eos) {
  pmf::MutexGuard guard(pmf::object_lock(funnel));
  state_of(pad)->eos = eos;
}

gboolean push_downstream(PmfFunnel *funnel, PmfEvent *event) {
  pmf::elements::StreamLock output(funnel->priv->srcpad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP:
      // Cleared before the event goes out: what follows the flush gets a new segment first, and a
      // later end of stream can pass again.
      funnel->priv->segment_sent = false;
      funnel->priv->eos_sent = false;
      break;
    case PMF_EVENT_EOS:
      // Two pads may end at the same moment: each sets its flag, both find all_ended true and both
      // come here. The second event is released and reported as handled.
      if (funnel->priv->eos_sent) {
        pmf_event_unref(event);
        return TRUE;
      }
      funnel->priv->eos_sent = true;
      send_segment_once(funnel);
      break;
    default:
      send_segment_once(funnel);
      break;
  }
  return pmf_pad_push_event(funnel->priv->srcpad, event);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfFunnel *funnel = funnel_of(pad);
  SinkPadState *state = state_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      // Kept for this pad and not forwarded: downstream gets the single segment from
      // send_segment_once, and chain does the conversion.
      pmf::detail::apply_new_segment(&state->segment, event);
      pmf_event_unref(event);
      return TRUE;
    // Must not wait for the source pad's stream lock: a push blocked downstream holds it, and this
    // event is what lets that push return.
    case PMF_EVENT_FLUSH_START:
      // Out of band: the streaming threads may be held downstream.
      return pmf_pad_push_event(funnel->priv->srcpad, event);
    case PMF_EVENT_FLUSH_STOP:
      pmf_segment_init(&state->segment, PMF_FORMAT_UNDEFINED);
      set_eos(funnel, pad, false);
      return push_downstream(funnel, event);
    case PMF_EVENT_EOS:
      // Set before the check, so that the last pad to end counts itself. With three pads the first
      // two events are swallowed and the third goes out.
      set_eos(funnel, pad, true);
      if (!all_ended(funnel)) {
        PMF_DEBUG_OBJECT(funnel, "end of stream on %s, waiting for the other pads",
                         PMF_PAD_NAME(pad));
        pmf_event_unref(event);
        return TRUE;
      }
      return push_downstream(funnel, event);
    default:
      return push_downstream(funnel, event);
  }
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) noexcept {
  g_return_val_if_fail(templ->direction == PMF_PAD_SINK, nullptr);
  PmfFunnel *funnel = PMF_FUNNEL(element);
  pmf::GCharPtr pad_name =
      pmf::elements::request_pad_name(element, "sink", name, funnel->priv->pad_counter);
  PmfPad *pad = pmf_pad_new_from_template(templ, pad_name.get());
  // State and functions are in place before the pad is added to the element, because chain,
  // sink_event and all_ended use the state without a null check.
  sink_pad_state.attach(pad);
  pmf_pad_set_chain_function(pad, chain);
  pmf_pad_set_event_function(pad, sink_event);
  pmf_pad_set_getcaps_function(pad, pmf_pad_proxy_getcaps);
  return pmf::elements::add_request_pad(element, pad);
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfFunnel *funnel = PMF_FUNNEL(element);
  // Removed first, so that all_ended no longer counts this pad. If sink0 has ended and sink1,
  // still running, is released, sink0's event was already swallowed, so a new one is made;
  // eos_sent stops a second.
  pmf::elements::remove_request_pad(element, pad);
  // The pad that kept the stream going may be gone.
  if (all_ended(funnel))
    push_downstream(funnel, pmf_event_new_eos());
}

// Back in READY: the next stream starts afresh.
void reset(PmfFunnel *funnel) {
  for (pmf::elements::PadRef &pad : pmf::elements::pads_of(PMF_ELEMENT(funnel), PMF_PAD_SINK)) {
    // The segment belongs to the pad's streaming thread, hence its lock. It is released before the
    // source pad's lock is taken below.
    PMF_PAD_STREAM_LOCK(pad.get());
    pmf_segment_init(&state_of(pad.get())->segment, PMF_FORMAT_UNDEFINED);
    PMF_PAD_STREAM_UNLOCK(pad.get());
    set_eos(funnel, pad.get(), false);
  }
  pmf::elements::StreamLock output(funnel->priv->srcpad);
  funnel->priv->segment_sent = false;
  funnel->priv->eos_sent = false;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_funnel_parent_class)->change_state(element, transition);
  // The parent class has done its part of the change by now, so the state is cleared after it and
  // not under it.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(PMF_FUNNEL(element));
  return ret;
}

void finalize(GObject *object) noexcept {
  pmf_funnel_private_delete(PMF_FUNNEL(object));
  G_OBJECT_CLASS(pmf_funnel_parent_class)->finalize(object);
}

}  // namespace

static void pmf_funnel_class_init(PmfFunnelClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Funnel pipe fitting", "Generic",
                                       "N-to-1 pipe fitting",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_funnel_init(PmfFunnel *funnel) {
  funnel->priv = pmf_funnel_private_new(funnel);
  // Stored in priv, which must therefore exist first. Sink pads come only on request, so a new
  // funnel has none.
  funnel->priv->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_element_add_pad(PMF_ELEMENT(funnel), funnel->priv->srcpad);
}
