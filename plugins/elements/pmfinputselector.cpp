// "input-selector": N inputs, one of which goes through.

#include "plugins/elements/pmfinputselector.h"

#include "plugins/elements/routing_pads.h"
#include "plugins/elements/segments.h"

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_input_selector_debug);
#define PMF_CAT_DEFAULT pmf_input_selector_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_N_PADS, PROP_ACTIVE_PAD, PROP_SELECT_ALL, PROP_SYNC_STREAMS };

constexpr gboolean kDefaultSelectAll = FALSE;
constexpr gboolean kDefaultSyncStreams = FALSE;

using pmf::elements::PadRef;
using EventRef = pmf::MiniObjectRef<PmfEvent>;

// What the selector keeps about one sink pad, attached to the pad; guarded by the selector's
// lock.
struct SinkPadState {
  bool active = false;           // received data or an event since the last reset
  bool eos = false;              // received end of stream
  bool discont = false;          // data was dropped: the next buffer let through is discontinuous
  bool flushing = false;         // between flush start and flush stop
  bool segment_pending = false;  // |segment| must go out before the next buffer let through
  PmfSegment segment;            // the pad's segment, last_stop following its buffers

  SinkPadState() { reset(); }
  void reset() {
    active = eos = discont = flushing = segment_pending = false;
    pmf_segment_init(&segment, PMF_FORMAT_UNDEFINED);
  }
};

constexpr pmf::elements::PadData<SinkPadState> sink_pad_state("pmf-input-selector-sink-pad");

SinkPadState *state_of(PmfPad *pad) {
  return sink_pad_state.of(pad);
}

}  // namespace

struct _PmfInputSelectorPrivate {
  PmfPad *srcpad = nullptr;  // owned by the element

  // Guards the fields below and the state of each sink pad. Taken after the source pad's stream
  // lock and before the element's object lock, never held while pushing, emitting signals or
  // notifying. What the inputs let through goes out under the source pad's stream lock, one
  // item at a time, each right after the segments it takes and in the order it was let
  // through; a streaming thread waiting for the active stream does not hold it.
  pmf::Mutex lock;
  // Broadcast whenever what a waiting streaming thread looks at changes: the active pad, the
  // running time of the active stream, end of stream, flushing.
  std::condition_variable_any changed;

  PadRef active_pad PMF_GUARDED_BY(lock);
  guint n_pads PMF_GUARDED_BY(lock) = 0;
  pmf::ObjectLocked<guint> pad_counter;  // the next number of a request pad
  // The closing update of the segment of |closing_pad|, the former active pad, ended at the
  // running time |closing_time|; it goes out before the next buffer or segment let through.
  PmfSegment closing PMF_GUARDED_BY(lock);
  PadRef closing_pad PMF_GUARDED_BY(lock);
  gint64 closing_time PMF_GUARDED_BY(lock) = 0;
  bool pending_close PMF_GUARDED_BY(lock) = false;
  bool flushing PMF_GUARDED_BY(lock) = false;  // going down from PAUSED: data is refused
  bool select_all PMF_GUARDED_BY(lock) = kDefaultSelectAll;
  bool sync_streams PMF_GUARDED_BY(lock) = kDefaultSyncStreams;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfInputSelector, pmf_input_selector, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfInputSelector, pmf_input_selector, PmfInputSelectorPrivate)

namespace {

using Lock = pmf::MutexLock;

PmfInputSelector *selector_of(PmfPad *pad) {
  return PMF_INPUT_SELECTOR(PMF_PAD_PARENT(pad));
}

// Lock held: the pad's data or event marks it; it becomes the active pad when there is none.
// Returns the active pad.
PmfPad *mark_active(PmfInputSelectorPrivate *priv, PmfPad *pad) PMF_REQUIRES(priv->lock) {
  state_of(pad)->active = true;
  if (!priv->active_pad) {
    PMF_CAT_DEBUG_OBJECT(pmf_input_selector_debug, pad, "becomes the active pad");
    priv->active_pad = PadRef(pmf::kNewRef, pad);
  }
  return priv->active_pad.get();
}

// Lock held: the running time the stream of |pad| has reached, 0 before its first data.
gint64 running_time_of(PmfPad *pad) {
  SinkPadState *state = state_of(pad);
  return state->active ? pmf::elements::reached_running_time(&state->segment) : 0;
}

// Lock held: |pad| takes over at the running time |running_time|: its segment moves to start
// there, and goes out again before its next buffer.
void open_stream_at(PmfPad *pad, gint64 running_time) {
  SinkPadState *state = state_of(pad);
  if (!state->active)
    return;
  pmf::elements::open_segment_at(&state->segment, running_time);
  state->segment_pending = true;
}

// Lock held: makes |pad| (may be NULL) the active pad. The former pad's stream is closed at the
// running time it has reached and the new pad's stream opened there. When the former pad let
// nothing through since it took over, the closing of the pad before it is still owed: the new
// pad takes over where that one stopped, or, when it is that pad, simply goes on. Returns
// whether the active pad changed.
bool set_active_pad(PmfInputSelectorPrivate *priv, PmfPad *pad) PMF_REQUIRES(priv->lock) {
  PmfPad *old = priv->active_pad.get();
  if (pad == old)
    return false;
  if (priv->pending_close) {
    if (pad == priv->closing_pad.get()) {
      priv->pending_close = false;
      priv->closing_pad.reset();
    } else if (pad) {
      open_stream_at(pad, priv->closing_time);
    }
  } else if (old && state_of(old)->active && state_of(old)->segment.format == PMF_FORMAT_TIME) {
    const gint64 running_time = running_time_of(old);
    priv->closing = pmf::elements::closing_segment(state_of(old)->segment, running_time);
    priv->closing_time = running_time;
    priv->closing_pad = PadRef(pmf::kNewRef, old);
    priv->pending_close = true;
    if (pad)
      open_stream_at(pad, running_time);
  }
  priv->active_pad = PadRef(pmf::kNewRef, pad);
  priv->changed.notify_all();
  return true;
}

// Lock held (|lock|): with "sync-streams", holds the streaming thread of the inactive |pad|
// until the active stream has reached the running time |running_time|, the pad becomes
// active, or waiting makes no sense any more.
void wait_for_active_stream(PmfInputSelectorPrivate *priv, PmfPad *pad, gint64 running_time,
                            Lock &lock) PMF_REQUIRES(priv->lock, lock) {
  // The condition runs with the lock held (taken again by the wait).
  priv->changed.wait(lock, [&]() PMF_NO_THREAD_SAFETY_ANALYSIS {
    PmfPad *active = priv->active_pad.get();
    return !priv->sync_streams || priv->select_all || priv->flushing || state_of(pad)->flushing ||
           !active || active == pad || state_of(active)->eos ||
           running_time_of(active) >= running_time;
  });
}

// What goes out before a buffer or event let through: the closing update of the former
// pad's segment, then the segment of the pad itself.
struct Preamble {
  EventRef close;
  EventRef segment;
};

// Lock held.
EventRef take_close(PmfInputSelectorPrivate *priv) PMF_REQUIRES(priv->lock) {
  if (!priv->pending_close)
    return EventRef();
  priv->pending_close = false;
  priv->closing_pad.reset();
  return EventRef(pmf::kAdopt, pmf::elements::segment_event(priv->closing, true));
}

// Lock held.
Preamble take_preamble(PmfInputSelectorPrivate *priv, SinkPadState *state)
    PMF_REQUIRES(priv->lock) {
  Preamble preamble;
  preamble.close = take_close(priv);
  if (state->segment_pending) {
    preamble.segment = EventRef(pmf::kAdopt, pmf::elements::segment_event(state->segment, false));
    state->segment_pending = false;
  }
  return preamble;
}

void push_preamble(PmfInputSelector *selector, Preamble &preamble) {
  if (preamble.close)
    pmf_pad_push_event(selector->priv->srcpad, preamble.close.release());
  if (preamble.segment)
    pmf_pad_push_event(selector->priv->srcpad, preamble.segment.release());
}

void notify_if(PmfInputSelector *selector, bool changed) {
  if (changed)
    g_object_notify(G_OBJECT(selector), "active-pad");
}

// Lock held: whether what reaches |pad| goes out.
bool lets_through(PmfInputSelectorPrivate *priv, PmfPad *pad) PMF_REQUIRES(priv->lock) {
  return pad == priv->active_pad.get() || priv->select_all;
}

// Streaming thread of |pad|.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfInputSelector *selector = selector_of(pad);
  PmfInputSelectorPrivate *priv = selector->priv;
  SinkPadState *state = state_of(pad);
  pmf::MiniObjectRef<PmfBuffer> held(pmf::kAdopt, buffer);
  bool changed;
  {
    Lock lock(&priv->lock);
    if (priv->flushing)
      return PMF_FLOW_WRONG_STATE;
    const PmfPad *before = priv->active_pad.get();
    changed = mark_active(priv, pad) != before;
    const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
    if (state->segment.format == PMF_FORMAT_TIME && PMF_CLOCK_TIME_IS_VALID(timestamp)) {
      pmf_segment_set_last_stop(&state->segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
      if (pad == priv->active_pad.get())
        priv->changed.notify_all();
    }
    if (!lets_through(priv, pad))
      wait_for_active_stream(priv, pad, running_time_of(pad), lock);
  }
  notify_if(selector, changed);

  pmf::elements::StreamLock output(selector->priv->srcpad);
  Lock lock(&priv->lock);
  if (priv->flushing || state->flushing)
    return PMF_FLOW_WRONG_STATE;
  if (!lets_through(priv, pad)) {
    PMF_LOG_OBJECT(selector, "%s not active, dropping buffer %p", PMF_PAD_NAME(pad),
                   static_cast<void *>(buffer));
    state->discont = true;
    return PMF_FLOW_OK;
  }
  Preamble preamble = take_preamble(priv, state);
  const bool discont = std::exchange(state->discont, false);
  lock.unlock();

  push_preamble(selector, preamble);
  if (discont) {
    buffer = pmf_buffer_make_metadata_writable(held.release());
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    held.reset(buffer);
  }
  return pmf_pad_push(priv->srcpad, held.release());
}

// Lock held: whether every sink pad has received end of stream.
bool all_ended(PmfInputSelector *selector) {
  for (PadRef &pad : pmf::elements::pads_of(PMF_ELEMENT(selector), PMF_PAD_SINK))
    if (!state_of(pad.get())->eos)
      return false;
  return true;
}

// Lock held: notes what |event| tells about the stream of |pad|.
void note_event(PmfInputSelectorPrivate *priv, SinkPadState *state, PmfEvent *event)
    PMF_REQUIRES(priv->lock) {
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      state->flushing = true;
      priv->changed.notify_all();
      break;
    case PMF_EVENT_FLUSH_STOP:
      state->reset();
      state->active = true;
      priv->pending_close = false;
      priv->closing_pad.reset();
      break;
    case PMF_EVENT_EOS:
      state->eos = true;
      priv->changed.notify_all();
      break;
    case PMF_EVENT_NEWSEGMENT:
      pmf::detail::apply_new_segment(&state->segment, event);
      break;
    default:
      break;
  }
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfInputSelector *selector = selector_of(pad);
  PmfInputSelectorPrivate *priv = selector->priv;
  SinkPadState *state = state_of(pad);
  EventRef held(pmf::kAdopt, event);
  bool changed, forward;
  {
    pmf::MutexGuard guard(&priv->lock);
    const PmfPad *before = priv->active_pad.get();
    changed = mark_active(priv, pad) != before;
    note_event(priv, state, event);
    forward = lets_through(priv, pad);
  }
  notify_if(selector, changed);
  if (!PMF_EVENT_IS_SERIALIZED(event))
    return !forward || pmf_pad_push_event(priv->srcpad, held.release());

  pmf::elements::StreamLock output(selector->priv->srcpad);
  Preamble preamble;
  {
    pmf::MutexGuard guard(&priv->lock);
    forward = lets_through(priv, pad);
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS && priv->select_all && !all_ended(selector))
      forward = false;
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
      // Going out now, after the closing update of the former pad if one is owed.
      state->segment_pending = !forward;
      if (forward)
        preamble.close = take_close(priv);
    }
  }
  if (!forward) {
    PMF_DEBUG_OBJECT(selector, "%s event of inactive %s dropped", PMF_EVENT_TYPE_NAME(event),
                     PMF_PAD_NAME(pad));
    return TRUE;
  }
  push_preamble(selector, preamble);
  return pmf_pad_push_event(priv->srcpad, held.release());
}

// Only the active pad allocates downstream; the others let upstream allocate for them.
PmfFlowReturn buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                           PmfBuffer **buf) noexcept {
  PmfInputSelector *selector = selector_of(pad);
  PmfInputSelectorPrivate *priv = selector->priv;
  Lock lock(&priv->lock);
  const PmfPad *before = priv->active_pad.get();
  const bool active = mark_active(priv, pad) == pad;
  const bool changed = before != priv->active_pad.get();
  lock.unlock();
  notify_if(selector, changed);
  if (!active)
    return PMF_FLOW_OK;
  return pmf_pad_alloc_buffer(priv->srcpad, offset, static_cast<gint>(size), caps, buf);
}

PadRef active_pad_of(PmfInputSelector *selector) {
  pmf::MutexGuard guard(&selector->priv->lock);
  return selector->priv->active_pad;
}

// Sink pads: what downstream takes.
PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PmfCaps *caps = pmf_pad_peer_get_caps(selector_of(pad)->priv->srcpad);
  return caps ? caps : pmf_caps_new_any();
}

gboolean sink_acceptcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  return pmf_pad_peer_accept_caps(selector_of(pad)->priv->srcpad, caps);
}

// Internal links: the source pad leads to the active sink pad, a sink pad to the source pad
// while it is the active one.
PmfIterator *iterate_internal_links(PmfPad *pad) noexcept {
  PmfInputSelector *selector = selector_of(pad);
  PadRef linked;
  if (pad == selector->priv->srcpad) {
    linked = active_pad_of(selector);
  } else if (active_pad_of(selector).get() == pad) {
    linked = PadRef(pmf::kNewRef, selector->priv->srcpad);
  }
  return pmf_iterator_new_single(PMF_TYPE_PAD, linked.get(), pmf_object_ref, pmf_object_unref);
}

// Source pad: what the active input gives.
PmfCaps *src_getcaps(PmfPad *pad) noexcept {
  PadRef active = active_pad_of(selector_of(pad));
  PmfCaps *caps = active ? pmf_pad_peer_get_caps(active.get()) : nullptr;
  return caps ? caps : pmf_caps_new_any();
}

// Upstream events go to the active input; without one, in select-all mode, to every input.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfInputSelector *selector = selector_of(pad);
  EventRef held(pmf::kAdopt, event);
  if (PadRef active = active_pad_of(selector))
    return pmf_pad_push_event(active.get(), held.release());
  bool select_all;
  {
    pmf::MutexGuard guard(&selector->priv->lock);
    select_all = selector->priv->select_all;
  }
  if (!select_all)
    return FALSE;
  gboolean handled = FALSE;
  for (PadRef &sinkpad : pmf::elements::pads_of(PMF_ELEMENT(selector), PMF_PAD_SINK))
    if (pmf_pad_push_event(sinkpad.get(), pmf_event_ref(event)))
      handled = TRUE;
  return handled;
}

// The latency of the selector is the largest of its live inputs.
gboolean query_latency(PmfInputSelector *selector, PmfQuery *query) {
  gboolean answered = FALSE, live = FALSE;
  PmfClockTime min_latency = 0, max_latency = PMF_CLOCK_TIME_NONE;
  for (PadRef &sinkpad : pmf::elements::pads_of(PMF_ELEMENT(selector), PMF_PAD_SINK)) {
    pmf::MiniObjectRef<PmfQuery> peer_query(pmf::kAdopt, pmf_query_new_latency());
    if (!pmf_pad_peer_query(sinkpad.get(), peer_query.get()))
      continue;
    answered = TRUE;
    gboolean peer_live;
    PmfClockTime peer_min, peer_max;
    pmf_query_parse_latency(peer_query.get(), &peer_live, &peer_min, &peer_max);
    if (!peer_live)
      continue;
    live = TRUE;
    min_latency = MAX(min_latency, peer_min);
    if (PMF_CLOCK_TIME_IS_VALID(peer_max))
      max_latency = PMF_CLOCK_TIME_IS_VALID(max_latency) ? MIN(max_latency, peer_max) : peer_max;
  }
  if (answered)
    pmf_query_set_latency(query, live, min_latency, max_latency);
  return answered;
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfInputSelector *selector = selector_of(pad);
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_LATENCY)
    return query_latency(selector, query);
  PadRef active = active_pad_of(selector);
  return active && pmf_pad_peer_query(active.get(), query);
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) noexcept {
  g_return_val_if_fail(templ->direction == PMF_PAD_SINK, nullptr);
  PmfInputSelectorPrivate *priv = PMF_INPUT_SELECTOR(element)->priv;
  pmf::GCharPtr pad_name =
      pmf::elements::request_pad_name(element, "sink", name, priv->pad_counter);
  PmfPad *pad = pmf_pad_new_from_template(templ, pad_name.get());
  sink_pad_state.attach(pad);
  pmf_pad_set_chain_function(pad, chain);
  pmf_pad_set_event_function(pad, sink_event);
  pmf_pad_set_bufferalloc_function(pad, buffer_alloc);
  pmf_pad_set_getcaps_function(pad, sink_getcaps);
  pmf_pad_set_acceptcaps_function(pad, sink_acceptcaps);
  pmf_pad_set_iterate_internal_links_function(pad, iterate_internal_links);
  if (!pmf::elements::add_request_pad(element, pad))
    return nullptr;
  pmf::MutexGuard guard(&priv->lock);
  ++priv->n_pads;
  return pad;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfInputSelector *selector = PMF_INPUT_SELECTOR(element);
  PmfInputSelectorPrivate *priv = selector->priv;
  bool was_active = false;
  {
    pmf::MutexGuard guard(&priv->lock);
    if (priv->active_pad.get() == pad) {
      priv->active_pad.reset();
      was_active = true;
    }
    --priv->n_pads;
    priv->changed.notify_all();
  }
  pmf::elements::remove_request_pad(element, pad);
  notify_if(selector, was_active);
}

// Application thread: |pad| (a sink pad of the selector, or NULL) becomes the active pad.
// FALSE for a pad of another element.
bool choose_active_pad(PmfInputSelector *selector, PmfPad *pad) {
  if (pad) {
    pmf::MutexGuard guard(pmf::object_lock(selector));
    if (!g_list_find(PMF_ELEMENT(selector)->sinkpads, pad))
      return false;
  }
  bool changed;
  {
    pmf::MutexGuard guard(&selector->priv->lock);
    changed = set_active_pad(selector->priv, pad);
  }
  notify_if(selector, changed);
  return true;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfInputSelector *selector = PMF_INPUT_SELECTOR(object);
  PmfInputSelectorPrivate *priv = selector->priv;
  switch (prop_id) {
    case PROP_ACTIVE_PAD: {
      auto *pad = static_cast<PmfPad *>(g_value_get_object(value));
      if (!choose_active_pad(selector, pad))
        g_warning("%s: %s is not a sink pad of this selector", PMF_OBJECT_NAME(selector),
                  PMF_OBJECT_NAME(pad));
      break;
    }
    case PROP_SELECT_ALL: {
      pmf::MutexGuard guard(&priv->lock);
      priv->select_all = g_value_get_boolean(value);
      priv->changed.notify_all();
      break;
    }
    case PROP_SYNC_STREAMS: {
      pmf::MutexGuard guard(&priv->lock);
      priv->sync_streams = g_value_get_boolean(value);
      priv->changed.notify_all();
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfInputSelectorPrivate *priv = PMF_INPUT_SELECTOR(object)->priv;
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_N_PADS:
      g_value_set_uint(value, priv->n_pads);
      break;
    case PROP_ACTIVE_PAD:
      g_value_set_object(value, priv->active_pad.get());
      break;
    case PROP_SELECT_ALL:
      g_value_set_boolean(value, priv->select_all);
      break;
    case PROP_SYNC_STREAMS:
      g_value_set_boolean(value, priv->sync_streams);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void set_flushing(PmfInputSelectorPrivate *priv, bool flushing) {
  pmf::MutexGuard guard(&priv->lock);
  priv->flushing = flushing;
  priv->changed.notify_all();
}

// Back in READY: the next run starts without active pad and with fresh segments.
void reset(PmfInputSelector *selector) {
  PmfInputSelectorPrivate *priv = selector->priv;
  pmf::MutexGuard guard(&priv->lock);
  priv->active_pad.reset();
  pmf_segment_init(&priv->closing, PMF_FORMAT_UNDEFINED);
  priv->closing_pad.reset();
  priv->pending_close = false;
  for (PadRef &pad : pmf::elements::pads_of(PMF_ELEMENT(selector), PMF_PAD_SINK))
    state_of(pad.get())->reset();
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfInputSelector *selector = PMF_INPUT_SELECTOR(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    set_flushing(selector->priv, false);
  else if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    set_flushing(selector->priv, true);  // releases the waiting streaming threads

  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_input_selector_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(selector);
  return ret;
}

void finalize(GObject *object) noexcept {
  pmf_input_selector_private_delete(PMF_INPUT_SELECTOR(object));
  G_OBJECT_CLASS(pmf_input_selector_parent_class)->finalize(object);
}

}  // namespace

static void pmf_input_selector_class_init(PmfInputSelectorClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  g_object_class_install_property(
      object_class, PROP_N_PADS,
      g_param_spec_uint("n-pads", "Number of Pads", "The number of sink pads", 0, G_MAXUINT, 0,
                        static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_ACTIVE_PAD,
      g_param_spec_object("active-pad", "Active pad", "The currently active sink pad", PMF_TYPE_PAD,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_EXPLICIT_NOTIFY |
                                                   G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_SELECT_ALL,
      g_param_spec_boolean("select-all", "Select all mode", "Forwards data from all input pads",
                           kDefaultSelectAll,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_SYNC_STREAMS,
      g_param_spec_boolean(
          "sync-streams", "Sync Streams",
          "Hold the inactive streams until the active one has reached their running time",
          kDefaultSyncStreams,
          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Input selector", "Generic",
                                       "N-to-1 input stream selector",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_input_selector_init(PmfInputSelector *selector) {
  selector->priv = pmf_input_selector_private_new(selector);
  pmf_segment_init(&selector->priv->closing, PMF_FORMAT_UNDEFINED);

  PmfPad *srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  selector->priv->srcpad = srcpad;
  pmf_pad_set_getcaps_function(srcpad, src_getcaps);
  pmf_pad_set_event_function(srcpad, src_event);
  pmf_pad_set_query_function(srcpad, src_query);
  pmf_pad_set_iterate_internal_links_function(srcpad, iterate_internal_links);
  pmf_element_add_pad(PMF_ELEMENT(selector), srcpad);
}
