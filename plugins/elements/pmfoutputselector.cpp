// "output-selector": one input switched between several outputs.

#include "plugins/elements/pmfoutputselector.h"

#include "plugins/elements/routing_pads.h"

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_output_selector_debug);
#define PMF_CAT_DEFAULT pmf_output_selector_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src%d", PMF_PAD_SRC, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_ACTIVE_PAD, PROP_RESEND_LATEST };

constexpr gboolean kDefaultResendLatest = FALSE;

using pmf::elements::PadRef;
using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

}  // namespace

// Application threads record their choice of pad here, and the streaming thread carries it out in
// chain() when the next buffer arrives. The object lock covers both sides. The pads are held by
// reference, so a pad can be used after the lock is dropped even if it is released meanwhile.
struct _PmfOutputSelectorPrivate {
  PmfPad *sinkpad = nullptr;  // owned by the element

  // Under the element's object lock.
  struct Locked {
    PadRef active_pad;
    // A new active pad (may be none) chosen since the last buffer.
    bool switch_pending = false;
    // Has a meaning only while switch_pending is set. An empty reference then stands for the
    // choice of no pad at all, which the pointer alone could not tell from no choice having been
    // made.
    PadRef pending_pad;
    bool resend_latest = kDefaultResendLatest;
    // The buffer that went out last, kept while "resend-latest" is set.
    BufferRef latest;
    // The input's segment; its last_stop follows the buffers.
    PmfSegment segment;
  };
  pmf::ObjectLocked<Locked> locked;
  pmf::ObjectLocked<guint> pad_counter;  // the next number of a request pad
};

// The private structure has members with constructors and destructors, which GObject does not run:
// private_new in the instance init and private_delete in finalize do.
G_DEFINE_TYPE_WITH_PRIVATE(PmfOutputSelector, pmf_output_selector, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfOutputSelector, pmf_output_selector, PmfOutputSelectorPrivate)

namespace {

PmfOutputSelector *selector_of(PmfPad *pad) {
  return PMF_OUTPUT_SELECTOR(PMF_PAD_PARENT(pad));
}

// The pad that gets the next buffer; object lock held.
PmfPad *next_pad(const PmfOutputSelectorPrivate::Locked &locked) {
  return locked.switch_pending ? locked.pending_pad.get() : locked.active_pad.get();
}

// What a pad that becomes active gets before the buffer that made the switch happen.
struct SwitchData {
  PadRef pad;
  pmf::MiniObjectRef<PmfEvent> segment;  // an update from the position it resumes at
  BufferRef resend;                      // the buffer that went out last, again
};

// Object lock held: makes the pending pad the active one. |buffer| is the buffer about to go
// out.
SwitchData take_switch(PmfOutputSelectorPrivate::Locked &locked, PmfBuffer *buffer) {
  // Stays empty unless another pad really takes over; chain() tests its pad to see whether there
  // is anything to send ahead of the buffer.
  SwitchData data;
  if (!locked.switch_pending)
    return data;
  locked.switch_pending = false;
  // Choosing the pad that is already active, or going away and back between two buffers, is no
  // switch: the pad has had the segment and the latest buffer, so neither is sent again.
  if (locked.pending_pad.get() == locked.active_pad.get()) {
    locked.pending_pad.reset();
    return data;
  }
  // From here on the choice is in force. With no pad chosen there is nobody to send a segment or a
  // buffer to, and chain() drops what arrives.
  locked.active_pad = std::move(locked.pending_pad);
  if (!locked.active_pad)
    return data;
  data.pad = locked.active_pad;
  // Still the buffer before the current one, because chain() replaces it only after this call.
  if (locked.resend_latest)
    data.resend = locked.latest;

  PmfSegment *segment = &locked.segment;
  // The segment has to start at the first buffer the pad will see, which is the resent one if
  // there is one; starting at the current buffer would leave the resent one in front of the
  // segment.
  PmfBuffer *first = data.resend ? data.resend.get() : buffer;
  const PmfClockTime position = PMF_BUFFER_TIMESTAMP(first);
  // No update is made without a usable position: the segment must be in time, the buffer must have
  // a timestamp, and that must lie between start and stop, where a stop of -1 means open-ended.
  if (segment->format == PMF_FORMAT_TIME && PMF_CLOCK_TIME_IS_VALID(position) &&
      static_cast<gint64>(position) >= segment->start &&
      (segment->stop == -1 || static_cast<gint64>(position) <= segment->stop)) {
    // Start and stream time move by the same amount, so a position keeps its stream time. With a
    // segment of start 10 s and time 0 s and a first buffer at 12 s, the update has start 12 s and
    // time 0 + (12 - 10) = 2 s.
    const auto start = static_cast<gint64>(position);
    data.segment = pmf::MiniObjectRef<PmfEvent>(
        pmf::kAdopt, pmf_event_new_new_segment_full(TRUE, segment->rate, segment->applied_rate,
                                                    segment->format, start, segment->stop,
                                                    segment->time + (start - segment->start)));
  }
  return data;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfOutputSelector *selector = selector_of(pad);
  SwitchData switched;
  PadRef active;
  {
    // All decisions are taken in one locked block and the pushes follow outside it, because
    // downstream code may call back into functions that take the object lock, such as the caps
    // query or buffer_alloc().
    pmf::MutexGuard guard(pmf::object_lock(selector));
    PmfOutputSelectorPrivate::Locked &locked = selector->priv->locked.get(selector);
    // Must precede the two updates below: it needs the former buffer in latest, which is about to
    // be overwritten by this one.
    switched = take_switch(locked, buffer);
    active = locked.active_pad;
    const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
    if (locked.segment.format == PMF_FORMAT_TIME && PMF_CLOCK_TIME_IS_VALID(timestamp))
      pmf_segment_set_last_stop(&locked.segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
    // Takes a reference of its own, since the caller's reference is given away with the push
    // below. With resend-latest off, nothing is kept.
    locked.latest = locked.resend_latest ? BufferRef(pmf::kNewRef, buffer) : BufferRef();
  }

  if (switched.pad) {
    PMF_DEBUG_OBJECT(selector, "switched to %s", PMF_PAD_NAME(switched.pad.get()));
    // The order matters: segment update, then the old buffer, then the current one at the end of
    // the function. Each release() hands the reference over to the push.
    if (switched.segment)
      pmf_pad_push_event(switched.pad.get(), switched.segment.release());
    if (switched.resend)
      pmf_pad_push(switched.pad.get(), switched.resend.release());
  }
  if (!active) {
    PMF_LOG_OBJECT(selector, "no active pad, dropping buffer %p", static_cast<void *>(buffer));
    // The chain function owns the buffer, so it has to be freed when there is no pad to pass it
    // to.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_LINKED;
  }
  return pmf_pad_push(active.get(), buffer);
}

// Downstream events go to every source pad; the selector keeps the segment for switches.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfOutputSelector *selector = selector_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT: {
      // The guard ends with the case block, so the event is forwarded below without the lock.
      pmf::MutexGuard guard(pmf::object_lock(selector));
      pmf::detail::apply_new_segment(&selector->priv->locked.get(selector).segment, event);
      break;
    }
    case PMF_EVENT_FLUSH_STOP: {
      pmf::MutexGuard guard(pmf::object_lock(selector));
      PmfOutputSelectorPrivate::Locked &locked = selector->priv->locked.get(selector);
      // With an undefined format, take_switch() makes no segment update until a new segment has
      // arrived. Dropping the latest buffer keeps data from before the flush from being resent
      // after it.
      pmf_segment_init(&locked.segment, PMF_FORMAT_UNDEFINED);
      locked.latest.reset();
      break;
    }
    default:
      break;
  }
  return pmf_pad_event_default(pad, event);
}

// Caps and allocation follow the pad that gets the next buffer.
PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PmfOutputSelector *selector = selector_of(pad);
  PadRef next;
  {
    pmf::MutexGuard guard(pmf::object_lock(selector));
    // The reference is taken under the lock and the peer is asked outside it, so the pad stays
    // alive during the query without blocking the selector.
    next = PadRef(pmf::kNewRef, next_pad(selector->priv->locked.get(selector)));
  }
  // With no output, or no caps from its peer, the input accepts anything.
  PmfCaps *caps = next ? pmf_pad_peer_get_caps(next.get()) : nullptr;
  return caps ? caps : pmf_caps_new_any();
}

// Asks the pad that is chosen, not yet the active one, so that a buffer allocated after a choice
// already comes from the output it will go to.
PmfFlowReturn buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                           PmfBuffer **buf) noexcept {
  PmfOutputSelector *selector = selector_of(pad);
  PadRef next;
  {
    pmf::MutexGuard guard(pmf::object_lock(selector));
    next = PadRef(pmf::kNewRef, next_pad(selector->priv->locked.get(selector)));
  }
  // Without an output upstream allocates a plain buffer.
  if (!next)
    return PMF_FLOW_OK;
  return pmf_pad_alloc_buffer(next.get(), offset, static_cast<gint>(size), caps, buf);
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) noexcept {
  // Only source pads are made on request; the sink pad is created once by the instance init.
  g_return_val_if_fail(templ->direction == PMF_PAD_SRC, nullptr);
  PmfOutputSelector *selector = PMF_OUTPUT_SELECTOR(element);
  pmf::GCharPtr pad_name =
      pmf::elements::request_pad_name(element, "src", name, selector->priv->pad_counter);
  PmfPad *pad = pmf_pad_new_from_template(templ, pad_name.get());
  pmf_pad_set_getcaps_function(pad, pmf_pad_proxy_getcaps);
  if (!pmf::elements::add_request_pad(element, pad))
    return nullptr;

  bool first = false;
  {
    pmf::MutexGuard guard(pmf::object_lock(selector));
    // The first output becomes active by itself, so that data flows without setting active-pad.
    // The pending flag has to be cleared too: a pending choice of no pad would otherwise undo this
    // at the next buffer.
    if (!next_pad(selector->priv->locked.get(selector))) {
      selector->priv->locked.get(selector).active_pad = PadRef(pmf::kNewRef, pad);
      selector->priv->locked.get(selector).switch_pending = false;
      first = true;
    }
  }
  // Notified after the lock is released, because a handler that reads active-pad ends up in
  // get_property(), which takes the same lock.
  if (first)
    g_object_notify(G_OBJECT(selector), "active-pad");
  return pad;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfOutputSelectorPrivate *priv = PMF_OUTPUT_SELECTOR(element)->priv;
  {
    // Both references are dropped before the pad leaves the element, so chain() does not pick it
    // for a later buffer. No other pad takes its place here.
    pmf::MutexGuard guard(pmf::object_lock(element));
    PmfOutputSelectorPrivate::Locked &locked = priv->locked.get(element);
    if (locked.active_pad.get() == pad)
      locked.active_pad.reset();
    if (locked.pending_pad.get() == pad)
      locked.pending_pad.reset();
  }
  pmf::elements::remove_request_pad(element, pad);
}

// Application thread: |pad| (a source pad of the selector, or NULL) gets the buffers from the
// next one on. FALSE for a pad of another element.
bool set_active_pad(PmfOutputSelector *selector, PmfPad *pad) {
  pmf::MutexGuard guard(pmf::object_lock(selector));
  // Checked under the same lock as the choice is stored. NULL skips the check and deselects all
  // outputs.
  if (pad && !g_list_find(PMF_ELEMENT(selector)->srcpads, pad))
    return false;
  // Only records the choice. If several are made between two buffers, the last one counts.
  selector->priv->locked.get(selector).pending_pad = PadRef(pmf::kNewRef, pad);
  selector->priv->locked.get(selector).switch_pending = true;
  return true;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfOutputSelector *selector = PMF_OUTPUT_SELECTOR(object);
  switch (prop_id) {
    case PROP_ACTIVE_PAD: {
      auto *pad = static_cast<PmfPad *>(g_value_get_object(value));
      // The call fails only for a pad that is not NULL, so its name can be printed here.
      if (!set_active_pad(selector, pad))
        g_warning("%s: %s is not a source pad of this selector", PMF_OBJECT_NAME(selector),
                  PMF_OBJECT_NAME(pad));
      break;
    }
    case PROP_RESEND_LATEST: {
      pmf::MutexGuard guard(pmf::object_lock(selector));
      selector->priv->locked.get(selector).resend_latest = g_value_get_boolean(value);
      // Switched off, the kept buffer is freed at once. Switched on, there is nothing to resend
      // until a buffer has passed through chain().
      if (!selector->priv->locked.get(selector).resend_latest)
        selector->priv->locked.get(selector).latest.reset();
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfOutputSelector *selector = PMF_OUTPUT_SELECTOR(object);
  pmf::MutexGuard guard(pmf::object_lock(selector));
  switch (prop_id) {
    case PROP_ACTIVE_PAD:
      // Reports a pending choice as well, so a value that was just set reads back before any
      // buffer has arrived.
      g_value_set_object(value, next_pad(selector->priv->locked.get(selector)));
      break;
    case PROP_RESEND_LATEST:
      g_value_set_boolean(value, selector->priv->locked.get(selector).resend_latest);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent goes first; clearing afterwards also removes what a buffer passing during its
  // transition may have left. The active pad and a pending choice survive the stop.
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_output_selector_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::MutexGuard guard(pmf::object_lock(element));
    PmfOutputSelectorPrivate::Locked &locked =
        PMF_OUTPUT_SELECTOR(element)->priv->locked.get(element);
    pmf_segment_init(&locked.segment, PMF_FORMAT_UNDEFINED);
    locked.latest.reset();
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  // Drops the references to pads and buffer, and must come before the parent's finalize, which
  // ends the instance.
  pmf_output_selector_private_delete(PMF_OUTPUT_SELECTOR(object));
  G_OBJECT_CLASS(pmf_output_selector_parent_class)->finalize(object);
}

}  // namespace

static void pmf_output_selector_class_init(PmfOutputSelectorClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  g_object_class_install_property(
      object_class, PROP_ACTIVE_PAD,
      g_param_spec_object("active-pad", "Active pad", "The source pad that receives the buffers",
                          PMF_TYPE_PAD,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_RESEND_LATEST,
      g_param_spec_boolean("resend-latest", "Resend latest buffer",
                           "Send the latest buffer again on a newly activated pad",
                           kDefaultResendLatest,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Output selector", "Generic",
                                       "1-to-N output stream selector",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_output_selector_init(PmfOutputSelector *selector) {
  selector->priv = pmf_output_selector_private_new(selector);
  // Nobody else can reach the instance yet, so the data is accessed without the lock. The format
  // stays undefined until the first new segment event.
  pmf_segment_init(&selector->priv->locked.unshared().segment, PMF_FORMAT_UNDEFINED);

  PmfPad *sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  selector->priv->sinkpad = sinkpad;
  pmf_pad_set_chain_function(sinkpad, chain);
  pmf_pad_set_event_function(sinkpad, sink_event);
  pmf_pad_set_getcaps_function(sinkpad, sink_getcaps);
  pmf_pad_set_bufferalloc_function(sinkpad, buffer_alloc);
  // Added last, when its functions are all in place. The element owns the pad from here on.
  pmf_element_add_pad(PMF_ELEMENT(selector), sinkpad);
}
