// PmfCamerabinInputSelector: the camera bin's input selector.

#include "plugins-teskor/pmf/camerabin/camerabininputselector.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <vector>

// Lets one of several requested sink pads through to a single source pad. Buffers, events and
// allocation requests on a sink pad first go through activate_sinkpad_locked, which selects the
// first pad to deliver; data of the others is dropped, but their segments and tags are still
// recorded. A switch only schedules a closing and a starting segment, and the next buffer on the
// active pad sends them ahead of itself. The element lock guards the selection and the block and
// flush flags, and is taken before a pad's object lock. Notifications and pushes happen with it
// released.
PMF_DEBUG_CATEGORY(pmf_camerabin_input_selector_debug);
#define PMF_CAT_DEFAULT pmf_camerabin_input_selector_debug

namespace {

using PadRef = pmf::ObjectRef<PmfPad>;
using Sel = PmfCamerabinInputSelector;
using SelPad = PmfCamerabinSelectorPad;

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_N_PADS, PROP_ACTIVE_PAD, PROP_SELECT_ALL };
enum { PROP_PAD_0, PROP_PAD_RUNNING_TIME, PROP_PAD_TAGS, PROP_PAD_ACTIVE, PROP_PAD_ALWAYS_OK };
enum { SIGNAL_BLOCK, SIGNAL_SWITCH, N_SIGNALS };
guint signals[N_SIGNALS];

Sel *sel_of(PmfPad *pad) {
  return PMF_CAMERABIN_INPUT_SELECTOR(PMF_OBJECT_PARENT(pad));
}

SelPad *selpad(PmfPad *pad) {
  return PMF_CAMERABIN_SELECTOR_PAD(pad);
}

}  // namespace

// --- the selector pad ---------------------------------------------------------------------------

G_DEFINE_TYPE(PmfCamerabinSelectorPad, pmf_camerabin_selector_pad, PMF_TYPE_PAD)

namespace {

gint64 pad_running_time(SelPad *pad) {
  pmf::MutexGuard guard(pmf::object_lock(pad));
  // A pad that has delivered nothing yet, or whose position is unknown (last_stop below 0), counts
  // as being at 0.
  if (!pad->active || pad->segment.last_stop < 0)
    return 0;
  const gint64 rt =
      pmf_segment_to_running_time(&pad->segment, PMF_FORMAT_TIME, pad->segment.last_stop);
  // A position outside the segment converts to a negative value; it is clamped so that
  // set_active_pad_locked does not mistake it for an unset time.
  return MAX(rt, G_GINT64_CONSTANT(0));
}

// Lock held or the pad unused.
void pad_reset(SelPad *pad) {
  // Takes the pad's object lock itself, so a caller must not hold that one. tags and always_ok
  // survive a reset; change_state frees the tags separately.
  pmf::MutexGuard guard(pmf::object_lock(pad));
  pad->active = FALSE;
  pad->eos = FALSE;
  pad->segment_pending = FALSE;
  pad->discont = FALSE;
  pmf_segment_init(&pad->segment, PMF_FORMAT_UNDEFINED);
}

void pad_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  SelPad *pad = PMF_CAMERABIN_SELECTOR_PAD(object);
  switch (prop_id) {
    case PROP_PAD_RUNNING_TIME:
      g_value_set_int64(value, pad_running_time(pad));
      break;
    case PROP_PAD_TAGS: {
      pmf::MutexGuard guard(pmf::object_lock(pad));
      g_value_set_boxed(value, pad->tags);
      break;
    }
    case PROP_PAD_ACTIVE: {
      Sel *sel = PMF_OBJECT_PARENT(pad) ? sel_of(PMF_PAD(pad)) : nullptr;
      gboolean active = FALSE;
      if (sel) {
        pmf::MutexGuard guard(&sel->lock);
        // The property compares with the selector's choice. The field |active| means something
        // else, namely that the pad has delivered something since its last reset.
        active = sel->active_sinkpad == PMF_PAD(pad);
      }
      g_value_set_boolean(value, active);
      break;
    }
    case PROP_PAD_ALWAYS_OK: {
      pmf::MutexGuard guard(pmf::object_lock(pad));
      g_value_set_boolean(value, pad->always_ok);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void pad_set_property(GObject *object, guint prop_id, const GValue *value,
                      GParamSpec *pspec) noexcept {
  SelPad *pad = PMF_CAMERABIN_SELECTOR_PAD(object);
  switch (prop_id) {
    case PROP_PAD_ALWAYS_OK: {
      pmf::MutexGuard guard(pmf::object_lock(pad));
      pad->always_ok = g_value_get_boolean(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void pad_finalize(GObject *object) noexcept {
  SelPad *pad = PMF_CAMERABIN_SELECTOR_PAD(object);
  if (pad->tags)
    pmf_tag_list_free(pad->tags);
  G_OBJECT_CLASS(pmf_camerabin_selector_pad_parent_class)->finalize(object);
}

}  // namespace

static void pmf_camerabin_selector_pad_class_init(PmfCamerabinSelectorPadClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->get_property = pad_get_property;
  gobject_class->set_property = pad_set_property;
  gobject_class->finalize = pad_finalize;
  const auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_PAD_RUNNING_TIME,
      g_param_spec_int64("running-time", "Running time", "Running time of stream on pad", 0,
                         G_MAXINT64, 0, ro));
  g_object_class_install_property(
      gobject_class, PROP_PAD_TAGS,
      g_param_spec_boxed("tags", "Tags", "The currently active tags on the pad", PMF_TYPE_TAG_LIST,
                         ro));
  g_object_class_install_property(
      gobject_class, PROP_PAD_ACTIVE,
      g_param_spec_boolean("active", "Active", "If the pad is currently active", FALSE, ro));
  g_object_class_install_property(
      gobject_class, PROP_PAD_ALWAYS_OK,
      g_param_spec_boolean("always-ok", "Always OK",
                           "Make an inactive pad return OK instead of NOT_LINKED", TRUE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

static void pmf_camerabin_selector_pad_init(PmfCamerabinSelectorPad *pad) {
  // Matches the property's default: inactive pads report OK, so their upstream keeps running
  // instead of stopping on NOT_LINKED.
  pad->always_ok = TRUE;
  pmf_segment_init(&pad->segment, PMF_FORMAT_UNDEFINED);
}

// --- the selector -------------------------------------------------------------------------------

G_DEFINE_TYPE(PmfCamerabinInputSelector, pmf_camerabin_input_selector, PMF_TYPE_ELEMENT)

namespace {

GParamSpec *active_pad_pspec;

// Makes |pad| active and answers the active sink pad.
PmfPad *activate_sinkpad_locked(Sel *sel, PmfPad *pad) PMF_REQUIRES(sel->lock) {
  // Set for any pad that delivers, chosen or not; set_active_pad_locked and pad_running_time rely
  // on it to tell a pad with a running stream from an untouched one.
  selpad(pad)->active = TRUE;
  // In normal mode an existing choice stands. In select-all mode the selection moves to whichever
  // pad delivered last: with pads A and B alternating, active_sinkpad flips on each call.
  if (sel->active_sinkpad && !sel->select_all)
    return sel->active_sinkpad;
  if (sel->active_sinkpad != pad) {
    PmfPad *old = sel->active_sinkpad;
    sel->active_sinkpad = PMF_PAD(pmf_object_ref(pad));
    if (old)
      pmf_object_unref(old);
  }
  return pad;
}

// The switch itself; whether the active pad changed.
bool set_active_pad_locked(Sel *sel, PmfPad *pad, gint64 stop_time, gint64 start_time)
    PMF_REQUIRES(sel->lock) {
  PmfPad *old = sel->active_sinkpad;
  // Choosing the active pad again changes nothing, so neither segment is scheduled.
  if (pad == old)
    return false;
  // A stop time of -1 means the old pad's current running time, and it also replaces start_time,
  // so that the new stream begins where the old one ends. With no old pad both times stay as
  // given, and a start_time of -1 then skips the shift below.
  if (stop_time == -1) {
    if (old) {
      stop_time = start_time = pad_running_time(selpad(old));
    }
  }
  // Works on a copy, so the old pad's own segment keeps its stop. If a close is still pending from
  // an earlier switch, that one is kept, since it belongs to the segment downstream still has
  // open.
  if (old && selpad(old)->active && stop_time >= 0 && !sel->pending_close) {
    SelPad *o = selpad(old);
    pmf::MutexGuard guard(pmf::object_lock(o));
    sel->segment = o->segment;
    PmfSegment &seg = sel->segment;
    // Turns a running time back into a position in the segment. With start 10, accum 4 and
    // abs_rate 1, a stop_time of 9 gives 10 + (9 - 4) = 15; at abs_rate 2 it gives 20. A time at
    // or before accum gives an empty segment.
    if (seg.accum < stop_time)
      seg.stop = seg.start + static_cast<gint64>(double(stop_time - seg.accum) * seg.abs_rate);
    else
      seg.stop = seg.start;
    seg.last_stop = -1;
    sel->pending_close = TRUE;
  }
  // A pad that has not delivered anything needs no shift: its first segment event will arrive
  // while it is active and be forwarded directly.
  if (pad && start_time >= 0 && selpad(pad)->active) {
    SelPad *n = selpad(pad);
    pmf::MutexGuard guard(pmf::object_lock(n));
    PmfSegment &seg = n->segment;
    gint64 delta = 0;
    // Cuts off the part of the segment before start_time. With start 2, time 0, accum 1, abs_rate
    // 1 and start_time 4, delta is (4 - 1) + 2 - 2 = 3, giving start 5, time 3, accum 4, so
    // position 5 has running time 4. If start_time does not exceed accum, delta stays 0, but the
    // segment is still sent.
    if (start_time > seg.accum) {
      delta =
          static_cast<gint64>(double(start_time - seg.accum) * seg.abs_rate + double(seg.start)) -
          seg.start;
    }
    seg.start += delta;
    seg.time += delta;
    seg.accum += delta;
    n->segment_pending = TRUE;
  }
  // A null pad is allowed and clears the selection; activate_sinkpad_locked then picks the next
  // pad that delivers.
  sel->active_sinkpad = pad ? PMF_PAD(pmf_object_ref(pad)) : nullptr;
  if (old)
    pmf_object_unref(old);
  return true;
}

// Called with sel->lock released: a notify handler that reads active-pad ends in get_property,
// which takes that lock.
void notify_active(Sel *sel) {
  g_object_notify_by_pspec(G_OBJECT(sel), active_pad_pspec);
}

PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buf) noexcept {
  Sel *sel = sel_of(pad);
  SelPad *sp = selpad(pad);
  PmfEvent *close_event = nullptr, *start_event = nullptr;
  bool changed;
  PmfPad *active;
  pmf::MutexLock lock(&sel->lock);
  // Waits between block and switch. The loop covers spurious wakeups, and change_state sets
  // flushing so that shutdown ends the wait too.
  while (sel->blocked && !sel->flushing)
    g_cond_wait(&sel->cond, lock.native());
  if (sel->flushing) {
    lock.unlock();
    PMF_DEBUG_OBJECT(pad, "We are flushing, discard buffer %p", buf);
    pmf_buffer_unref(buf);
    return PMF_FLOW_WRONG_STATE;
  }
  PmfPad *prev = sel->active_sinkpad;
  active = activate_sinkpad_locked(sel, pad);
  changed = active != prev;
  // Done for inactive pads as well, so that their running time follows the stream although the
  // data is dropped.
  if (PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_TIMESTAMP(buf))) {
    pmf::MutexGuard guard(pmf::object_lock(sp));
    pmf_segment_set_last_stop(&sp->segment, sp->segment.format,
                              static_cast<gint64>(PMF_BUFFER_TIMESTAMP(buf)));
  }
  if (pad != active) {
    PMF_DEBUG_OBJECT(pad, "Pad not active, discard buffer %p", buf);
    // The gap this drop leaves is flagged on the first buffer that gets through after a switch.
    sp->discont = TRUE;
    gboolean ok;
    {
      pmf::MutexGuard guard(pmf::object_lock(sp));
      ok = sp->always_ok;
    }
    lock.unlock();
    if (changed)
      notify_active(sel);
    pmf_buffer_unref(buf);
    return ok ? PMF_FLOW_OK : PMF_FLOW_NOT_LINKED;
  }
  if (sel->pending_close) {
    // An update of the segment downstream already has: it only fixes its stop at the switch time.
    // Whichever pad is active by now sends it, not the pad that was switched away from.
    const PmfSegment s = sel->segment;
    close_event = pmf_event_new_new_segment_full(TRUE, s.rate, s.applied_rate, s.format, s.start,
                                                 s.stop, s.time);
    sel->pending_close = FALSE;
  }
  // Set by a switch or by a segment event that came while the pad was inactive. Update is FALSE,
  // so downstream starts a new segment.
  if (sp->segment_pending) {
    pmf::MutexGuard guard(pmf::object_lock(sp));
    const PmfSegment &s = sp->segment;
    start_event = pmf_event_new_new_segment_full(FALSE, s.rate, s.applied_rate, s.format, s.start,
                                                 s.stop, s.time);
    sp->segment_pending = FALSE;
  }
  lock.unlock();
  if (changed)
    notify_active(sel);
  // Order matters: the close must reach downstream before the new segment, and both before the
  // buffer they apply to.
  if (close_event)
    pmf_pad_push_event(sel->srcpad, close_event);
  if (start_event)
    pmf_pad_push_event(sel->srcpad, start_event);
  if (sp->discont) {
    buf = pmf_buffer_make_metadata_writable(buf);
    PMF_BUFFER_FLAG_SET(buf, PMF_BUFFER_FLAG_DISCONT);
    sp->discont = FALSE;
  }
  PmfCaps *caps = PMF_BUFFER_CAPS(buf);
  if (caps && !pmf_caps_is_equal(caps, PMF_PAD_CAPS(sel->srcpad)))
    pmf_pad_set_caps(sel->srcpad, caps);
  return pmf_pad_push(sel->srcpad, buf);
}

// Whether every sink pad has had end of stream (select-all mode).
bool all_eos(Sel *sel) {
  PmfIterator *it = pmf_element_iterate_sink_pads(PMF_ELEMENT(sel));
  bool all = true;
  for (bool done = false; !done;) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK:
        if (!selpad(PMF_PAD(item))->eos)
          all = false;
        pmf_object_unref(item);
        break;
      case PMF_ITERATOR_RESYNC:
        // The pad list changed during the walk, so earlier findings are void and the check starts
        // over.
        all = true;
        pmf_iterator_resync(it);
        break;
      case PMF_ITERATOR_ERROR:
        all = false;
        done = true;
        break;
      case PMF_ITERATOR_DONE:
        done = true;
        break;
    }
  }
  pmf_iterator_free(it);
  return all;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  Sel *sel = sel_of(pad);
  SelPad *sp = selpad(pad);
  bool forward, changed, select_all;
  {
    pmf::MutexGuard guard(&sel->lock);
    PmfPad *prev = sel->active_sinkpad;
    PmfPad *active = activate_sinkpad_locked(sel, pad);
    changed = active != prev;
    select_all = sel->select_all;
    forward = active == pad || select_all;
  }
  if (changed)
    notify_active(sel);

  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP: {
      pmf::MutexGuard guard(&sel->lock);
      // The flush ends the pad's segment and eos state, and a scheduled close would refer to data
      // that was flushed.
      pad_reset(sp);
      sel->pending_close = FALSE;
      break;
    }
    case PMF_EVENT_EOS:
      sp->eos = TRUE;
      // In select-all mode the single output ends only when all inputs have, so earlier
      // end-of-stream events are swallowed and the last one is passed on. With three pads, the
      // first two return TRUE here and the third goes downstream.
      if (select_all) {
        if (!all_eos(sel)) {
          pmf_event_unref(event);
          return TRUE;
        }
        PMF_DEBUG_OBJECT(sel, "all sink pads have eos");
      }
      break;
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, time;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &time);
      // Element lock first, then the pad's, as in sink_chain and set_active_pad_locked; the
      // reverse order could deadlock with them.
      pmf::MutexGuard guard(&sel->lock);
      pmf::MutexGuard pad_guard(pmf::object_lock(sp));
      pmf_segment_set_newsegment_full(&sp->segment, update, rate, applied_rate, format, start, stop,
                                      time);
      // Downstream has not seen this segment; sink_chain sends it once the pad is active.
      if (!forward)
        sp->segment_pending = TRUE;
      break;
    }
    case PMF_EVENT_TAG: {
      PmfTagList *tags = nullptr;
      pmf_event_parse_tag(event, &tags);
      {
        pmf::MutexGuard guard(pmf::object_lock(sp));
        // The merge builds a new list in which new values replace old ones of the same tag, so the
        // previous list is freed afterwards.
        PmfTagList *merged = pmf_tag_list_merge(sp->tags, tags, PMF_TAG_MERGE_REPLACE);
        if (sp->tags)
          pmf_tag_list_free(sp->tags);
        sp->tags = merged;
      }
      // Sent after the object lock is released, as reading the property takes it again.
      g_object_notify(G_OBJECT(pad), "tags");
      break;
    }
    default:
      break;
  }
  if (!forward) {
    pmf_event_unref(event);
    return TRUE;
  }
  return pmf_pad_push_event(sel->srcpad, event);
}

PmfFlowReturn sink_bufferalloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                               PmfBuffer **buf) noexcept {
  Sel *sel = sel_of(pad);
  SelPad *sp = selpad(pad);
  bool changed, is_active;
  {
    pmf::MutexGuard guard(&sel->lock);
    PmfPad *prev = sel->active_sinkpad;
    PmfPad *active = activate_sinkpad_locked(sel, pad);
    changed = active != prev;
    is_active = active == pad;
  }
  if (is_active) {
    if (changed)
      notify_active(sel);
    return pmf_pad_alloc_buffer(sel->srcpad, offset, static_cast<gint>(size), caps, buf);
  }
  pmf::MutexGuard guard(pmf::object_lock(sp));
  *buf = nullptr;
  // Success with a null buffer leaves the allocation to the caller, so the request of an
  // unselected stream does not reach downstream.
  if (sp->always_ok) {
    PMF_DEBUG_OBJECT(pad, "Not selected, performing fallback allocation");
    return PMF_FLOW_OK;
  }
  PMF_DEBUG_OBJECT(pad, "Not selected, return NOT_LINKED");
  return PMF_FLOW_NOT_LINKED;
}

PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PmfCaps *caps = pmf_pad_peer_get_caps_reffed(sel_of(pad)->srcpad);
  return caps ? caps : pmf_caps_new_any();
}

gboolean sink_acceptcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  return pmf_pad_peer_accept_caps(sel_of(pad)->srcpad, caps);
}

// The pad linked to |pad| inside the element (a new reference, or NULL).
PmfPad *get_linked_pad(PmfPad *pad, bool strict) {
  Sel *sel = sel_of(pad);
  pmf::MutexGuard guard(&sel->lock);
  PmfPad *other = nullptr;
  // |strict| only matters for sink pads: an inactive one then has no link. For the source pad the
  // answer is the active sink pad either way.
  if (pad == sel->srcpad)
    other = sel->active_sinkpad;
  else if (!strict || pad == sel->active_sinkpad)
    other = sel->srcpad;
  return other ? PMF_PAD(pmf_object_ref(other)) : nullptr;
}

PmfIterator *iterate_internal_links(PmfPad *pad) noexcept {
  PadRef linked(pmf::kAdopt, get_linked_pad(pad, true));
  return pmf_iterator_new_single(PMF_TYPE_PAD, linked.get(), pmf_object_ref, pmf_object_unref);
}

PmfCaps *src_getcaps(PmfPad *pad) noexcept {
  Sel *sel = sel_of(pad);
  PadRef active(pmf::kAdopt, get_linked_pad(pad, false));
  if (active) {
    PmfCaps *caps = pmf_pad_peer_get_caps_reffed(active.get());
    return caps ? caps : pmf_caps_new_any();
  }
  bool all;
  {
    pmf::MutexGuard guard(&sel->lock);
    all = sel->select_all;
  }
  return all ? pmf_pad_proxy_getcaps(pad) : pmf_caps_new_any();
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  Sel *sel = sel_of(pad);
  PadRef active(pmf::kAdopt, get_linked_pad(pad, true));
  if (active)
    return pmf_pad_push_event(active.get(), event);
  // Select-all mode offers the event to the sink pads only while no pad is active; otherwise the
  // active pad alone has already received it above.
  bool all;
  {
    pmf::MutexGuard guard(&sel->lock);
    all = sel->select_all;
  }
  if (!all) {
    pmf_event_unref(event);
    return FALSE;
  }
  gboolean result = FALSE;
  PmfIterator *it = pmf_element_iterate_sink_pads(PMF_ELEMENT(sel));
  for (bool done = false; !done;) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK:
        // Each push consumes one reference, so a new one is taken per pad and the original is
        // released after the loop. The result is TRUE if at least one pad took the event.
        result |= pmf_pad_push_event(PMF_PAD(item), pmf_event_ref(event));
        pmf_object_unref(item);
        break;
      case PMF_ITERATOR_RESYNC:
        pmf_iterator_resync(it);
        break;
      case PMF_ITERATOR_ERROR:
        PMF_WARNING_OBJECT(sel, "Wrong parameters when retrieving sink pads");
        done = true;
        break;
      case PMF_ITERATOR_DONE:
        done = true;
        break;
    }
  }
  pmf_iterator_free(it);
  pmf_event_unref(event);
  return result;
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  Sel *sel = sel_of(pad);
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_LATENCY) {
    std::vector<PadRef> pads;
    {
      pmf::MutexGuard guard(&sel->lock);
      // References are collected first so that the peers are queried without the lock, which their
      // handlers may need.
      for (GList *l = PMF_ELEMENT(sel)->sinkpads; l; l = l->next)
        pads.emplace_back(pmf::kNewRef, PMF_PAD(l->data));
    }
    bool answered = false, res_live = false;
    PmfClockTime res_min = 0, res_max = PMF_CLOCK_TIME_NONE;
    for (const PadRef &sinkpad : pads) {
      PmfQuery *q = pmf_query_new_latency();
      if (pmf_pad_peer_query(sinkpad.get(), q)) {
        gboolean live;
        PmfClockTime min, max;
        pmf_query_parse_latency(q, &live, &min, &max);
        answered = true;
        // The result has to fit all live inputs, so the largest minimum and the smallest maximum
        // win, NONE meaning no limit. Live peers with 10 to 50 ms and 20 ms to NONE give 20 to 50
        // ms. Peers that are not live count as an answer but leave the range alone.
        if (live) {
          res_live = true;
          res_min = MAX(res_min, min);
          if (res_max == PMF_CLOCK_TIME_NONE)
            res_max = max;
          else if (max != PMF_CLOCK_TIME_NONE)
            res_max = MIN(res_max, max);
        }
      }
      pmf_query_unref(q);
    }
    if (!answered)
      return FALSE;
    pmf_query_set_latency(query, res_live, res_min, res_max);
    return TRUE;
  }
  PadRef active(pmf::kAdopt, get_linked_pad(pad, true));
  if (!active)
    return TRUE;
  return pmf_pad_peer_query(active.get(), query);
}

// --- signals, properties, pads, states ------------------------------------------------------

gint64 block(Sel *sel) noexcept {
  pmf::MutexGuard guard(&sel->lock);
  if (sel->blocked)
    PMF_WARNING_OBJECT(sel, "switch already blocked");
  // From here sink_chain holds back buffers on the sink pads until switch_ or a state change
  // clears the flag; setting active-pad does not release them.
  sel->blocked = TRUE;
  if (!sel->active_sinkpad) {
    PMF_DEBUG_OBJECT(sel, "no active pad while blocking");
    return 0;
  }
  return pad_running_time(selpad(sel->active_sinkpad));
}

void switch_(Sel *sel, PmfPad *pad, gint64 stop_time, gint64 start_time) noexcept {
  bool changed;
  {
    pmf::MutexGuard guard(&sel->lock);
    // The switch signal must follow a block signal; without one it returns before touching
    // anything.
    g_return_if_fail(sel->blocked == TRUE);
    changed = set_active_pad_locked(sel, pad, stop_time, start_time);
    sel->blocked = FALSE;
    // Wakes all waiters, as several sink pads may each have a streaming thread stopped in
    // sink_chain.
    g_cond_broadcast(&sel->cond);
  }
  if (changed)
    notify_active(sel);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  Sel *sel = PMF_CAMERABIN_INPUT_SELECTOR(object);
  switch (prop_id) {
    case PROP_ACTIVE_PAD: {
      pmf::MutexGuard guard(&sel->lock);
      // Both times are -1, so the switch happens at the old pad's current running time. The result
      // is not needed, because g_object_set emits the notification itself.
      set_active_pad_locked(sel, static_cast<PmfPad *>(g_value_get_object(value)), -1, -1);
      break;
    }
    case PROP_SELECT_ALL: {
      pmf::MutexGuard guard(&sel->lock);
      sel->select_all = g_value_get_boolean(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  Sel *sel = PMF_CAMERABIN_INPUT_SELECTOR(object);
  pmf::MutexGuard guard(&sel->lock);
  switch (prop_id) {
    case PROP_N_PADS:
      g_value_set_uint(value, sel->n_pads);
      break;
    case PROP_ACTIVE_PAD:
      g_value_set_object(value, sel->active_sinkpad);
      break;
    case PROP_SELECT_ALL:
      g_value_set_boolean(value, sel->select_all);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *) noexcept {
  g_return_val_if_fail(PMF_PAD_TEMPLATE_DIRECTION(templ) == PMF_PAD_SINK, nullptr);
  Sel *sel = PMF_CAMERABIN_INPUT_SELECTOR(element);
  PmfPad *pad;
  {
    pmf::MutexGuard guard(&sel->lock);
    // padcount only grows, so a name is not reused after a pad is released; n_pads is the current
    // number.
    pmf::GCharPtr name(g_strdup_printf("sink%u", sel->padcount++));
    pad = PMF_PAD(g_object_new(PMF_TYPE_CAMERABIN_SELECTOR_PAD, "name", name.get(), "direction",
                               PMF_PAD_SINK, "template", templ, nullptr));
    sel->n_pads++;
  }
  pad_reset(selpad(pad));
  pmf_pad_set_chain_function(pad, sink_chain);
  pmf_pad_set_event_function(pad, sink_event);
  pmf_pad_set_getcaps_function(pad, sink_getcaps);
  pmf_pad_set_acceptcaps_function(pad, sink_acceptcaps);
  pmf_pad_set_iterate_internal_links_function(pad, iterate_internal_links);
  pmf_pad_set_bufferalloc_function(pad, sink_bufferalloc);
  pmf_pad_set_active(pad, TRUE);
  pmf_element_add_pad(element, pad);
  return pad;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  Sel *sel = PMF_CAMERABIN_INPUT_SELECTOR(element);
  {
    pmf::MutexGuard guard(&sel->lock);
    if (sel->active_sinkpad == pad) {
      pmf_object_unref(sel->active_sinkpad);
      sel->active_sinkpad = nullptr;
    }
    sel->n_pads--;
  }
  pmf_pad_set_active(pad, FALSE);
  pmf_element_remove_pad(element, pad);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  Sel *sel = PMF_CAMERABIN_INPUT_SELECTOR(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    pmf::MutexGuard guard(&sel->lock);
    sel->blocked = FALSE;
    sel->flushing = FALSE;
  } else if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::MutexGuard guard(&sel->lock);
    sel->blocked = FALSE;
    // Set before the parent class acts: a chain call still waiting in a block could otherwise hold
    // up the shutdown of its pad.
    sel->flushing = TRUE;
    g_cond_broadcast(&sel->cond);
  }
  PmfStateChangeReturn ret = PMF_ELEMENT_CLASS(pmf_camerabin_input_selector_parent_class)
                                 ->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::MutexGuard guard(&sel->lock);
    // Forgets the previous run once the parent class has made its change, so that the next start
    // selects the first pad that delivers.
    if (sel->active_sinkpad) {
      pmf_object_unref(sel->active_sinkpad);
      sel->active_sinkpad = nullptr;
    }
    pmf_segment_init(&sel->segment, PMF_FORMAT_UNDEFINED);
    sel->pending_close = FALSE;
    for (GList *l = element->sinkpads; l; l = l->next) {
      SelPad *sp = selpad(PMF_PAD(l->data));
      pad_reset(sp);
      // Taken only after pad_reset, which locks and unlocks the same mutex itself.
      pmf::MutexGuard pad_guard(pmf::object_lock(sp));
      if (sp->tags) {
        pmf_tag_list_free(sp->tags);
        sp->tags = nullptr;
      }
    }
  }
  return ret;
}

void dispose(GObject *object) noexcept {
  Sel *sel = PMF_CAMERABIN_INPUT_SELECTOR(object);
  PmfPad *active;
  {
    pmf::MutexGuard guard(&sel->lock);
    // Exchanging with null lets dispose run twice, and the unref happens outside the lock since it
    // may destroy the pad.
    active = std::exchange(sel->active_sinkpad, nullptr);
  }
  if (active)
    pmf_object_unref(active);
  G_OBJECT_CLASS(pmf_camerabin_input_selector_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  Sel *sel = PMF_CAMERABIN_INPUT_SELECTOR(object);
  // GObject frees instance memory without running C++ destructors, so the one matching the
  // placement new in init is called by hand.
  sel->lock.~Mutex();
  g_cond_clear(&sel->cond);
  G_OBJECT_CLASS(pmf_camerabin_input_selector_parent_class)->finalize(object);
}

}  // namespace

static void pmf_camerabin_input_selector_class_init(PmfCamerabinInputSelectorClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_camerabin_input_selector_debug, "camerabin-input-selector", 0,
                          "Camerabin input selector element");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_N_PADS,
      g_param_spec_uint("n-pads", "Number of Pads", "The number of sink pads", 0, G_MAXUINT, 0,
                        static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  active_pad_pspec =
      g_param_spec_object("active-pad", "Active pad", "The currently active sink pad", PMF_TYPE_PAD,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property(gobject_class, PROP_ACTIVE_PAD, active_pad_pspec);
  g_object_class_install_property(
      gobject_class, PROP_SELECT_ALL,
      g_param_spec_boolean("select-all", "Select all mode", "Forwards data from all input pads",
                           FALSE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  const GType type = G_TYPE_FROM_CLASS(klass);
  signals[SIGNAL_BLOCK] =
      g_signal_new("block", type, static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
                   G_STRUCT_OFFSET(PmfCamerabinInputSelectorClass, block), nullptr, nullptr,
                   nullptr, G_TYPE_INT64, 0);
  signals[SIGNAL_SWITCH] = g_signal_new(
      "switch", type, G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(PmfCamerabinInputSelectorClass, switch_),
      nullptr, nullptr, nullptr, G_TYPE_NONE, 3, PMF_TYPE_PAD, G_TYPE_INT64, G_TYPE_INT64);
  klass->block = block;
  klass->switch_ = switch_;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Input selector", "Generic",
                                       "N-to-1 input stream selectoring", "Plumora developers");
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
}

// No other thread sees the instance yet: the segment is set up without the lock.
static void pmf_camerabin_input_selector_init(PmfCamerabinInputSelector *sel)
    PMF_NO_THREAD_SAFETY_ANALYSIS {
  // The instance memory is zeroed but not constructed, so the mutex is built in place, before the
  // pad functions that lock it can run.
  new (&sel->lock) pmf::Mutex();
  g_cond_init(&sel->cond);
  pmf_segment_init(&sel->segment, PMF_FORMAT_UNDEFINED);
  sel->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(sel->srcpad, src_getcaps);
  pmf_pad_set_query_function(sel->srcpad, src_query);
  pmf_pad_set_event_function(sel->srcpad, src_event);
  pmf_pad_set_iterate_internal_links_function(sel->srcpad, iterate_internal_links);
  pmf_element_add_pad(PMF_ELEMENT(sel), sel->srcpad);
}
