// KrlStreamSelector and its sink pads, KrlSelectorPad.
#include "plugins-teskor/ext/korreldvd/krlstreamselector.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include "plugins-teskor/ext/korreldvd/korreldvd-events.h"

// Created by the type function.
PMF_DEBUG_CATEGORY(krl_stream_selector_debug);
// Switches many request sink pads to one source pad. Each buffer, event or allocation request
// arriving on a sink pad first goes through get_active, which picks that pad if none is active; it
// is then handed on through the source pad, or dealt with locally when another pad is active.
// set_active changes the choice, called for the in-band "select-pad" event or the "active-pad"
// property. The choice, the pad counters and the discontinuity mark are shared between threads and
// stay under the element's object lock, which is let go before anything is pushed or allocated
// downstream.
#define PMF_CAT_DEFAULT krl_stream_selector_debug

namespace {

using pmf::korreldvd::is_dvd_command;
using PadRef = pmf::ObjectRef<PmfPad>;

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_N_PADS, PROP_ACTIVE_PAD };
enum { PROP_PAD_0, PROP_PAD_TAGS, PROP_PAD_ACTIVE };

GObjectClass *pad_parent_class = nullptr;
PmfElementClass *parent_class = nullptr;

}  // namespace

G_DEFINE_TYPE(KrlSelectorPad, krl_selector_pad, PMF_TYPE_PAD)

namespace {

// Reads the parent without taking a reference, so the pad must already be added to its element and
// stay there for the length of the call.
KrlStreamSelector *selector_of(PmfPad *pad) {
  return KRL_STREAM_SELECTOR(PMF_PAD_PARENT(pad));
}

// The element's active pad (a new reference), or none. Any thread, takes the object lock.
PadRef active_pad_of(KrlStreamSelector *sel) {
  pmf::MutexGuard guard(pmf::object_lock(sel));
  return PadRef(pmf::kNewRef, sel->active_sinkpad);
}

// The "active" property does not return the field of the same name: it compares the pad with the
// element's current choice, while the field only says that something has arrived. A pad outside an
// element reads as inactive.
void pad_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  KrlSelectorPad *pad = KRL_SELECTOR_PAD(object);
  switch (prop_id) {
    case PROP_PAD_TAGS: {
      pmf::MutexGuard guard(pmf::object_lock(pad));
      g_value_set_boxed(value, pad->tags);
      break;
    }
    case PROP_PAD_ACTIVE: {
      PmfObject *parent = pmf_object_get_parent(PMF_OBJECT(pad));
      gboolean active = FALSE;
      if (parent) {
        active = active_pad_of(KRL_STREAM_SELECTOR(parent)).get() == PMF_PAD(pad);
        pmf_object_unref(parent);
      }
      g_value_set_boolean(value, active);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void pad_finalize(GObject *object) noexcept {
  KrlSelectorPad *pad = KRL_SELECTOR_PAD(object);
  if (pad->tags)
    pmf_tag_list_free(pad->tags);
  pad->tags = nullptr;
  pad_parent_class->finalize(object);
}

}  // namespace

static void krl_selector_pad_class_init(KrlSelectorPadClass *klass) {
  pad_parent_class = G_OBJECT_CLASS(krl_selector_pad_parent_class);
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = pad_get_property;
  object_class->finalize = pad_finalize;
  g_object_class_install_property(
      object_class, PROP_PAD_TAGS,
      g_param_spec_boxed("tags", "Tags", "The currently active tags on the pad", PMF_TYPE_TAG_LIST,
                         static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_PAD_ACTIVE,
      g_param_spec_boolean("active", "Active", "If the pad is currently active", FALSE,
                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

static void krl_selector_pad_init(KrlSelectorPad *pad) {
  pmf_segment_init(&pad->segment, PMF_FORMAT_UNDEFINED);
}

G_DEFINE_TYPE(KrlStreamSelector, krl_stream_selector, PMF_TYPE_ELEMENT)

namespace {

// Marks |pad| as having seen something and, when no pad is active, makes it the active one;
// returns the active pad (a new reference). Any streaming thread, takes the object lock.
PadRef get_active(KrlStreamSelector *sel, PmfPad *pad) {
  // An event or an allocation request counts as well as a buffer, so with no active pad the first
  // one touched is chosen. This first choice leaves mark_discont alone, unlike a switch through
  // set_active.
  pmf::MutexGuard guard(pmf::object_lock(sel));
  KRL_SELECTOR_PAD(pad)->active = TRUE;
  if (sel->active_sinkpad == nullptr) {
    sel->active_sinkpad = PMF_PAD(pmf_object_ref(pad));
    PMF_DEBUG_OBJECT(sel, "Activating pad %" PMF_PTR_FORMAT, pad);
  }
  return PadRef(pmf::kNewRef, sel->active_sinkpad);
}

// Switches to |pad| (may be NULL) when it has seen something since its flush; the next buffer
// is a discontinuity either way. Any thread, takes the object lock.
void set_active(KrlStreamSelector *sel, PmfPad *pad) {
  // Example: with sink0 active, asking for a sink1 that has had nothing since its flush keeps
  // sink0, but sink0's next buffer is still marked discontinuous. Asking for sink0 again returns
  // early and marks nothing.
  pmf::MutexGuard guard(pmf::object_lock(sel));
  if (pad == sel->active_sinkpad)
    return;
  // NULL is accepted without a check and leaves no active pad, so the next pad to go through
  // get_active takes the place.
  if (pad == nullptr || KRL_SELECTOR_PAD(pad)->active) {
    if (sel->active_sinkpad)
      pmf_object_unref(sel->active_sinkpad);
    sel->active_sinkpad = pad ? PMF_PAD(pmf_object_ref(pad)) : nullptr;
    PMF_DEBUG_OBJECT(sel, "New active pad is %" PMF_PTR_FORMAT, pad);
  } else {
    PMF_DEBUG_OBJECT(sel, "No data received on pad %" PMF_PTR_FORMAT, pad);
  }
  sel->mark_discont = TRUE;
}

// Streaming thread of the pad's upstream branch.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  KrlStreamSelector *sel = selector_of(pad);
  // The pad is recorded as seen even when its buffer is dropped below, which is what lets a later
  // set_active accept it.
  PadRef active = get_active(sel, pad);
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer)) {
    PMF_LOG_OBJECT(pad, "received timestamp %" PMF_TIME_FORMAT,
                   PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer)));
    pmf_segment_set_last_stop(&KRL_SELECTOR_PAD(pad)->segment, PMF_FORMAT_TIME,
                              gint64(PMF_BUFFER_TIMESTAMP(buffer)));
  }
  // The chain function owns the buffer, so a dropped one is released here. NOT_LINKED tells
  // upstream that this branch has no consumer at present.
  if (active.get() != pad) {
    PMF_LOG_OBJECT(sel, "Ignoring buffer %p from pad %" PMF_PTR_FORMAT, static_cast<void *>(buffer),
                   pad);
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_LINKED;
  }
  bool discont;
  {
    pmf::MutexGuard guard(pmf::object_lock(sel));
    discont = sel->mark_discont;
    sel->mark_discont = FALSE;
  }
  if (discont) {
    PMF_DEBUG_OBJECT(sel, "Marking buffer discont due to pad switch");
    // Setting a flag needs writable metadata, and the buffer may be shared. The call may return a
    // different buffer, so the old pointer must not be used again.
    buffer = pmf_buffer_make_metadata_writable(buffer);
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
  }
  PMF_LOG_OBJECT(sel, "Forwarding buffer %p from pad %" PMF_PTR_FORMAT, static_cast<void *>(buffer),
                 pad);
  return pmf_pad_push(sel->srcpad, buffer);
}

// Streaming thread of the pad's upstream branch (flush start: any thread).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  KrlStreamSelector *sel = selector_of(pad);
  KrlSelectorPad *spad = KRL_SELECTOR_PAD(pad);
  // Runs for every event type, so a FLUSH_STOP also marks the pad as seen and may select it; its
  // case below then clears the mark again.
  PadRef active = get_active(sel, pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP: {
      {
        pmf::MutexGuard guard(pmf::object_lock(sel));
        // From here set_active refuses this pad until something else arrives on it. If the pad is
        // already the active one it stays so, since only the mark is cleared.
        spad->active = FALSE;
      }
      pmf_segment_init(&spad->segment, PMF_FORMAT_UNDEFINED);
      break;
    }
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate, arate;
      PmfFormat format;
      gint64 start, stop, time;
      pmf_event_parse_new_segment_full(event, &update, &rate, &arate, &format, &start, &stop,
                                       &time);
      PMF_DEBUG_OBJECT(pad,
                       "configured NEWSEGMENT update %d, rate %lf, applied rate %lf, format %d, "
                       "%" G_GINT64_FORMAT " -- %" G_GINT64_FORMAT ", time %" G_GINT64_FORMAT,
                       update, rate, arate, format, start, stop, time);
      pmf_segment_set_newsegment_full(&spad->segment, update, rate, arate, format, start, stop,
                                      time);
      break;
    }
    case PMF_EVENT_TAG: {
      PmfTagList *list = nullptr;
      pmf_event_parse_tag(event, &list);
      // This is the pad's own lock, which pad_get_property takes for the same field, not the
      // element's. The list is copied because the event is passed on or released below.
      pmf::MutexGuard guard(pmf::object_lock(pad));
      if (spad->tags)
        pmf_tag_list_free(spad->tags);
      spad->tags = list ? pmf_tag_list_copy(list) : nullptr;
      PMF_DEBUG_OBJECT(pad, "received tags %" PMF_PTR_FORMAT, spad->tags);
      break;
    }
    case PMF_EVENT_CUSTOM_DOWNSTREAM:
      // get_active has just marked the pad as seen, so set_active does not refuse it. The command
      // is consumed here and not sent downstream.
      if (is_dvd_command(event, "select-pad")) {
        set_active(sel, pad);
        pmf_event_unref(event);
        return TRUE;
      }
      break;
    default:
      break;
  }
  // An inactive pad's events end here but report success, so upstream does not take the drop for
  // an error.
  if (active.get() != pad) {
    pmf_event_unref(event);
    return TRUE;
  }
  return pmf_pad_push_event(sel->srcpad, event);
}

// Streaming thread of the pad's upstream branch.
PmfFlowReturn buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                           PmfBuffer **buf) noexcept {
  KrlStreamSelector *sel = selector_of(pad);
  PadRef active = get_active(sel, pad);
  *buf = nullptr;
  // OK with a null *buf leaves the caller to allocate an ordinary buffer itself. An inactive
  // branch therefore keeps running as far as chain, where its buffer is dropped.
  if (active.get() != pad) {
    PMF_DEBUG_OBJECT(sel, "Pad %" PMF_PTR_FORMAT " is not selected. Performing fallback allocation",
                     pad);
    return PMF_FLOW_OK;
  }
  const PmfFlowReturn ret = pmf_pad_alloc_buffer(sel->srcpad, offset, gint(size), caps, buf);
  if (ret == PMF_FLOW_NOT_LINKED) {
    PMF_DEBUG_OBJECT(
        sel, "No peer pad yet - performing fallback allocation for pad %" PMF_PTR_FORMAT, pad);
    *buf = nullptr;
    return PMF_FLOW_OK;
  }
  return ret;
}

PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PMF_DEBUG_OBJECT(pad, "Getting caps of srcpad peer");
  PmfCaps *caps = pmf_pad_peer_get_caps(selector_of(pad)->srcpad);
  return caps ? caps : pmf_caps_new_any();
}

// Follows the active pad only, so the answer can change with a switch. The reference in active
// keeps that pad alive while its peer is asked outside the lock.
PmfCaps *src_getcaps(PmfPad *pad) noexcept {
  KrlStreamSelector *sel = selector_of(pad);
  PadRef active = active_pad_of(sel);
  if (!active) {
    PMF_DEBUG_OBJECT(sel, "Pad %" PMF_PTR_FORMAT " not linked, returning ANY", pad);
    return pmf_caps_new_any();
  }
  PmfCaps *caps = pmf_pad_peer_get_caps(active.get());
  if (!caps) {
    PMF_DEBUG_OBJECT(sel, "Pad %" PMF_PTR_FORMAT " not linked, returning ANY", active.get());
    return pmf_caps_new_any();
  }
  PMF_DEBUG_OBJECT(sel, "Pad %" PMF_PTR_FORMAT " is linked, returning peer caps", active.get());
  return caps;
}

// Serves both directions: the source pad links to the active sink pad and the active sink pad to
// the source pad, while linked stays empty for other sink pads.
PmfIterator *iterate_internal_links(PmfPad *pad) noexcept {
  KrlStreamSelector *sel = selector_of(pad);
  PadRef linked;
  if (pad == sel->srcpad)
    linked = active_pad_of(sel);
  else if (active_pad_of(sel).get() == pad)
    linked = PadRef(pmf::kNewRef, sel->srcpad);
  return pmf_iterator_new_single(PMF_TYPE_PAD, linked.get(), pmf_object_ref, pmf_object_unref);
}

// The requested name is ignored. Numbers are not reused: after sink0 and sink1 are made and sink0
// is released, n_pads is 1 but the next pad is sink2.
PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *) noexcept {
  g_return_val_if_fail(templ->direction == PMF_PAD_SINK, nullptr);
  KrlStreamSelector *sel = KRL_STREAM_SELECTOR(element);
  gchar *name;
  {
    pmf::MutexGuard guard(pmf::object_lock(sel));
    name = g_strdup_printf("sink%u", sel->padcount++);
    sel->n_pads++;
    PMF_LOG_OBJECT(sel, "Creating new pad %u", sel->padcount - 1);
  }
  PmfPad *pad = PMF_PAD(g_object_new(KRL_TYPE_SELECTOR_PAD, "name", name, "direction", PMF_PAD_SINK,
                                     "template", templ, NULL));
  g_free(name);
  pmf_pad_set_event_function(pad, sink_event);
  pmf_pad_set_getcaps_function(pad, sink_getcaps);
  pmf_pad_set_chain_function(pad, chain);
  pmf_pad_set_iterate_internal_links_function(pad, iterate_internal_links);
  pmf_pad_set_bufferalloc_function(pad, buffer_alloc);
  pmf_pad_set_active(pad, TRUE);
  pmf_element_add_pad(element, pad);
  return pad;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  KrlStreamSelector *sel = KRL_STREAM_SELECTOR(element);
  PmfPad *dropped = nullptr;
  {
    pmf::MutexGuard guard(pmf::object_lock(sel));
    // The choice is cleared so that the next pad to see data can take over through get_active. The
    // element's reference is moved out under the lock and dropped after it.
    if (sel->active_sinkpad == pad) {
      PMF_DEBUG_OBJECT(sel, "Deactivating pad %" PMF_PTR_FORMAT, pad);
      dropped = sel->active_sinkpad;
      sel->active_sinkpad = nullptr;
    }
    sel->n_pads--;
  }
  if (dropped)
    pmf_object_unref(dropped);
  PMF_DEBUG_OBJECT(sel, "Releasing pad %" PMF_PTR_FORMAT, pad);
  pmf_pad_set_active(pad, FALSE);
  pmf_element_remove_pad(element, pad);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_ACTIVE_PAD:
      // A refused switch raises no error here; reading the property back shows the pad that stayed
      // active.
      set_active(KRL_STREAM_SELECTOR(object), static_cast<PmfPad *>(g_value_get_object(value)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  KrlStreamSelector *sel = KRL_STREAM_SELECTOR(object);
  switch (prop_id) {
    case PROP_N_PADS: {
      pmf::MutexGuard guard(pmf::object_lock(sel));
      g_value_set_uint(value, sel->n_pads);
      break;
    }
    case PROP_ACTIVE_PAD:
      g_value_set_object(value, active_pad_of(sel).get());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void dispose(GObject *object) noexcept {
  KrlStreamSelector *sel = KRL_STREAM_SELECTOR(object);
  // GObject may run dispose more than once; taking the pointer out and leaving null makes a second
  // run release nothing.
  PmfPad *active;
  {
    pmf::MutexGuard guard(pmf::object_lock(sel));
    active = sel->active_sinkpad;
    sel->active_sinkpad = nullptr;
  }
  if (active)
    pmf_object_unref(active);
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

}  // namespace

static void krl_stream_selector_class_init(KrlStreamSelectorClass *klass) {
  parent_class = PMF_ELEMENT_CLASS(krl_stream_selector_parent_class);
  if (krl_stream_selector_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(krl_stream_selector_debug, "streamselector", 0,
                            "A stream-selector element");
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->dispose = dispose;
  g_object_class_install_property(
      object_class, PROP_N_PADS,
      g_param_spec_uint("n-pads", "Number of Pads", "The number of sink pads", 0, G_MAXUINT, 0,
                        static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_ACTIVE_PAD,
      g_param_spec_object("active-pad", "Active Pad", "The currently active sink pad", PMF_TYPE_PAD,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "StreamSelector", "Generic",
                                       "N-to-1 input stream_selectoring",
                                       "Plumora developers <dev@plumora.invalid>");
}

// The element owns the source pad once it is added, so srcpad is a plain pointer that dispose need
// not release. n_pads and mark_discont rely on GObject's zero-filled instance, so the first buffer
// is not marked unless set_active has run before it.
static void krl_stream_selector_init(KrlStreamSelector *sel) {
  sel->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(sel->srcpad, src_getcaps);
  pmf_pad_set_iterate_internal_links_function(sel->srcpad, iterate_internal_links);
  pmf_element_add_pad(PMF_ELEMENT(sel), sel->srcpad);
  sel->padcount = 0;
  sel->active_sinkpad = nullptr;
}
