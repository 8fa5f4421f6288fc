// PmfStreamSelector: one kind of stream of the player bins, group after group.

#include "plugins-vellam/pmf/playback/pmfstreamselector.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <map>
#include <vector>

// Passes the data of one sink pad at a time to the single source pad and joins successive groups
// of pads into one stream. The first pad to deliver a buffer becomes active; pads of the same or
// an earlier group have their buffers dropped, while those of a later group block in sink_chain
// until the active pad reaches end of stream. Segments are remembered per pad and replayed on a
// switch. The pad records, the active pad and the held end of stream share one lock, which is
// released before pushing downstream. Upstream events and queries follow the active pad.
PMF_DEBUG_CATEGORY(pmf_stream_selector_debug);
#define PMF_CAT_DEFAULT pmf_stream_selector_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_N_PADS, PROP_ACTIVE_PAD, N_PROPERTIES };

using PadRef = pmf::ObjectRef<PmfPad>;
using EventRef = pmf::MiniObjectRef<PmfEvent>;

// What the selector knows of one sink pad.
struct PadRecord {
  // Groups play in ascending order; pads with the same number are alternatives to each other.
  guint group = 0;
  PmfSegment segment;
  bool have_segment = false;
  bool segment_pending = false;  // its segment is to go out before its next buffer
  bool eos = false;
  // Set from FLUSH_START to FLUSH_STOP; buffers are refused meanwhile.
  bool flushing = false;
  // Stays -1 until a timestamped buffer has been let through; dropped buffers do not move it.
  gint64 end = -1;  // where its data reached (timestamp plus duration), in the segment's format

  PadRecord() { pmf_segment_init(&segment, PMF_FORMAT_TIME); }
};

}  // namespace

struct _PmfStreamSelectorPrivate {
  // Set once in the instance init and not changed afterwards, so it is read without the lock.
  PmfPad *srcpad = nullptr;

  // Guards everything below.
  pmf::Mutex lock;
  GCond cond;  // broadcast when the active pad reached end of stream, or on flushing

  std::map<PmfPad *, PadRecord> pads PMF_GUARDED_BY(lock);  // the element holds the pads
  // Either NULL or a key of `pads`: release_pad clears it together with the record. The lookups by
  // pads[active] rely on this, since operator[] would otherwise insert an empty record.
  PmfPad *active PMF_GUARDED_BY(lock) = nullptr;
  // Numbers the pad names and never goes down, unlike pads.size(), so a released pad's name is not
  // given out again.
  guint padcount PMF_GUARDED_BY(lock) = 0;
  bool running PMF_GUARDED_BY(lock) = false;      // PAUSED or PLAYING
  bool forward_eos PMF_GUARDED_BY(lock) = false;  // no later group will come
  bool eos_held PMF_GUARDED_BY(lock) = false;     // the active pad's end of stream waits
  // Made at the switch, but sent by sink_chain ahead of the new pad's segment.
  EventRef closing PMF_GUARDED_BY(lock);          // closes the former pad's segment

  _PmfStreamSelectorPrivate() { g_cond_init(&cond); }
  ~_PmfStreamSelectorPrivate() { g_cond_clear(&cond); }
  _PmfStreamSelectorPrivate(const _PmfStreamSelectorPrivate &) = delete;
  _PmfStreamSelectorPrivate &operator=(const _PmfStreamSelectorPrivate &) = delete;

  // Whether a pad of a group after the active pad's exists.
  bool has_later_pad_locked() PMF_REQUIRES(lock) {
    if (!active)
      return false;
    const guint group = pads[active].group;
    for (const auto &[pad, record] : pads) {
      if (record.group > group)
        return true;
    }
    return false;
  }

  // Makes |pad| the active pad: the former one's segment is closed where its data reached,
  // and |pad|'s segment goes out before its next buffer.
  void switch_to_locked(PmfPad *pad) PMF_REQUIRES(lock) {
    // Without a former pad, or when the same pad is chosen again, there is nothing to close. The
    // same holds if the former pad had no segment or let no timestamped data through from its
    // segment's start on.
    if (active && active != pad) {
      const PadRecord &old = pads[active];
      if (old.have_segment && old.end >= 0 && old.end >= old.segment.start) {
        gint64 stop = old.segment.stop;
        // Keeps the stop from lying before the new start; an open stop (-1) stays open.
        if (stop != -1 && stop < old.end)
          stop = old.end;
        // Moves the stream time along with the start: with start 10 s, time 0 and data up to 14 s,
        // the update has start 14 s and time 4 s.
        const gint64 time = old.segment.time + (old.end - old.segment.start);
        closing.reset(pmf_event_new_new_segment_full(TRUE, old.segment.rate,
                                                     old.segment.applied_rate, old.segment.format,
                                                     old.end, stop, time));
      }
    }
    active = pad;
    // The former pad's end of stream must not go out any more, because the stream continues with
    // this pad.
    eos_held = false;
    // A pad that has no segment yet needs no replay: as the active pad, its next NEWSEGMENT is
    // forwarded directly.
    pads[pad].segment_pending = pads[pad].have_segment;
  }
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfStreamSelector, pmf_stream_selector, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfStreamSelector, pmf_stream_selector, PmfStreamSelectorPrivate)

namespace {

GParamSpec *properties[N_PROPERTIES];

PmfStreamSelector *selector_of(PmfPad *pad) {
  return PMF_STREAM_SELECTOR(PMF_OBJECT_PARENT(pad));
}

// Takes a reference under the lock, so that the callers can use the pad unlocked even if it is
// released meanwhile.
PadRef active_pad(PmfStreamSelector *sel) {
  PmfStreamSelectorPrivate *priv = sel->priv;
  pmf::MutexGuard guard(&priv->lock);
  return PadRef(pmf::kNewRef, priv->active);
}

// --- sink pads ---------------------------------------------------------------------------

PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  // Owns the buffer from here, so each early return drops it; the final push releases it
  // downstream.
  pmf::MiniObjectRef<PmfBuffer> owned(pmf::kAdopt, buffer);
  PmfStreamSelector *sel = selector_of(pad);
  PmfStreamSelectorPrivate *priv = sel->priv;
  std::vector<EventRef> events;
  bool changed = false;
  {
    pmf::MutexLock lock(&priv->lock);
    while (true) {
      // Looked up afresh on each pass, because the pad may have been released, flushed or stopped
      // during the wait.
      auto it = priv->pads.find(pad);
      if (it == priv->pads.end() || it->second.flushing || !priv->running) {
        PMF_DEBUG_OBJECT(pad, "flushing, dropping buffer %p", buffer);
        return PMF_FLOW_WRONG_STATE;
      }
      PadRecord &record = it->second;
      if (!priv->active) {
        priv->switch_to_locked(pad);
        changed = true;
        break;
      }
      if (priv->active == pad)
        break;
      const PadRecord &current = priv->pads[priv->active];
      // Reports OK for a dropped buffer, so that the upstream thread of an unselected stream keeps
      // running instead of stopping on an error.
      if (record.group <= current.group) {
        PMF_LOG_OBJECT(pad, "not active, dropping buffer %p", buffer);
        return PMF_FLOW_OK;
      }
      // The next group: it goes on where the current one ends.
      if (current.eos) {
        PMF_DEBUG_OBJECT(sel, "group %u follows on %" PMF_PTR_FORMAT, record.group, pad);
        priv->switch_to_locked(pad);
        changed = true;
        break;
      }
      // Gives up the lock while waiting. Blocking here holds back the later group's upstream
      // thread until end of stream, a flush, a release or the change to READY wakes it.
      g_cond_wait(&priv->cond, lock.native());
    }
    PadRecord &record = priv->pads[pad];
    // The order matters: the old segment is closed first, then the new one opens, and both precede
    // the buffer.
    if (priv->closing)
      events.push_back(std::move(priv->closing));
    if (record.segment_pending) {
      const PmfSegment &s = record.segment;
      events.emplace_back(pmf::kAdopt,
                          pmf_event_new_new_segment_full(FALSE, s.rate, s.applied_rate, s.format,
                                                         s.start, s.stop, s.time));
      record.segment_pending = false;
    }
    const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buffer);
    if (PMF_CLOCK_TIME_IS_VALID(ts)) {
      const PmfClockTime duration = PMF_BUFFER_DURATION(buffer);
      // A buffer at 2 s lasting 500 ms gives 2.5 s; without a duration the end is the timestamp
      // itself. A buffer without a timestamp leaves the former value.
      record.end = static_cast<gint64>(ts + (PMF_CLOCK_TIME_IS_VALID(duration) ? duration : 0));
      pmf_segment_set_last_stop(&record.segment, record.segment.format, static_cast<gint64>(ts));
    }
  }
  // Notified and pushed without the lock, since a handler reading "active-pad" and downstream
  // calls into src_event, src_query or src_getcaps take it again.
  if (changed)
    g_object_notify_by_pspec(G_OBJECT(sel), properties[PROP_ACTIVE_PAD]);
  for (EventRef &event : events)
    pmf_pad_push_event(priv->srcpad, event.release());
  PmfCaps *caps = PMF_BUFFER_CAPS(buffer);
  // Compares pointers, so caps are set again only when the buffer carries a different caps object.
  if (caps && caps != PMF_PAD_CAPS(priv->srcpad))
    pmf_pad_set_caps(priv->srcpad, caps);
  return pmf_pad_push(priv->srcpad, owned.release());
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  EventRef owned(pmf::kAdopt, event);
  PmfStreamSelector *sel = selector_of(pad);
  PmfStreamSelectorPrivate *priv = sel->priv;
  // Events of a pad that is not active are recorded and then swallowed with TRUE; `owned` frees
  // them.
  bool forward;
  {
    pmf::MutexGuard guard(&priv->lock);
    auto it = priv->pads.find(pad);
    if (it == priv->pads.end())
      return FALSE;
    PadRecord &record = it->second;
    forward = priv->active == pad;
    switch (PMF_EVENT_TYPE(event)) {
      case PMF_EVENT_NEWSEGMENT: {
        gboolean update;
        gdouble rate, applied_rate;
        PmfFormat format;
        gint64 start, stop, time;
        pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start,
                                         &stop, &time);
        pmf_segment_set_newsegment_full(&record.segment, update, rate, applied_rate, format, start,
                                        stop, time);
        record.have_segment = true;
        // The active pad's segment goes out now. Another pad's waits for its switch, which
        // includes the time before the first buffer, when no pad is active.
        record.segment_pending = !forward;
        break;
      }
      case PMF_EVENT_FLUSH_START:
        record.flushing = true;
        // Wakes this pad's sink_chain if it waits for its turn, so that it returns WRONG_STATE.
        g_cond_broadcast(&priv->cond);
        break;
      case PMF_EVENT_FLUSH_STOP:
        record.flushing = false;
        record.eos = false;
        // Forgets the position from before the flush, so that a switch does not close the segment
        // there.
        record.end = -1;
        record.have_segment = false;
        pmf_segment_init(&record.segment, PMF_FORMAT_TIME);
        if (forward)
          priv->eos_held = false;
        break;
      case PMF_EVENT_EOS:
        record.eos = true;
        g_cond_broadcast(&priv->cond);
        // With pads in groups 0 and 1, the end of group 0 is held even after forward_eos was set;
        // that of group 1 then passes. Without forward_eos the last group's end is held too, as
        // another group may still be added.
        if (forward && (!priv->forward_eos || priv->has_later_pad_locked())) {
          PMF_DEBUG_OBJECT(sel, "holding end of stream of %" PMF_PTR_FORMAT, pad);
          priv->eos_held = true;
          forward = false;
        }
        break;
      default:
        break;
    }
  }
  if (!forward)
    return TRUE;
  return pmf_pad_push_event(priv->srcpad, owned.release());
}

PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PmfStreamSelector *sel = selector_of(pad);
  // Upstream may send whatever is accepted behind the source pad; ANY when no caps come back from
  // there.
  PmfCaps *caps = pmf_pad_peer_get_caps_reffed(sel->priv->srcpad);
  return caps ? caps : pmf_caps_new_any();
}

gboolean sink_acceptcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfStreamSelector *sel = selector_of(pad);
  PadRef peer(pmf::kAdopt, pmf_pad_get_peer(sel->priv->srcpad));
  // With the source pad unlinked there is nobody to object, so the caps are accepted.
  return !peer || pmf_pad_accept_caps(peer.get(), caps);
}

// --- the source pad ------------------------------------------------------------------------

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PadRef active = active_pad(selector_of(pad));
  if (!active) {
    // The handler owns the event, so it must be freed when there is no active pad to pass it to.
    pmf_event_unref(event);
    return FALSE;
  }
  return pmf_pad_push_event(active.get(), event);
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PadRef active = active_pad(selector_of(pad));
  return active && pmf_pad_peer_query(active.get(), query);
}

PmfCaps *src_getcaps(PmfPad *pad) noexcept {
  PadRef active = active_pad(selector_of(pad));
  PmfCaps *caps = active ? pmf_pad_peer_get_caps_reffed(active.get()) : nullptr;
  return caps ? caps : pmf_caps_new_any();
}

// --- the element --------------------------------------------------------------------------

PmfPad *add_sink_pad(PmfStreamSelector *sel, guint group) {
  PmfStreamSelectorPrivate *priv = sel->priv;
  guint number;
  {
    pmf::MutexGuard guard(&priv->lock);
    number = priv->padcount++;
  }
  pmf::GCharPtr name(g_strdup_printf("sink%u", number));
  PmfPad *pad = pmf_pad_new_from_static_template(&sink_template, name.get());
  pmf_pad_set_chain_function(pad, sink_chain);
  pmf_pad_set_event_function(pad, sink_event);
  pmf_pad_set_getcaps_function(pad, sink_getcaps);
  pmf_pad_set_acceptcaps_function(pad, sink_acceptcaps);
  {
    // The record must exist before the pad can receive anything: sink_chain and sink_event refuse
    // a pad that is not in the map.
    pmf::MutexGuard guard(&priv->lock);
    priv->pads[pad].group = group;
  }
  pmf_pad_set_active(pad, TRUE);
  pmf_element_add_pad(PMF_ELEMENT(sel), pad);
  g_object_notify_by_pspec(G_OBJECT(sel), properties[PROP_N_PADS]);
  return pad;
}

// Ignores the template and the name asked for. Pads requested this way are all in group 0, so they
// are alternatives and never queue after each other.
PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *, const gchar *) noexcept {
  return add_sink_pad(PMF_STREAM_SELECTOR(element), 0);
}

// Erases the record and wakes waiters before deactivating the pad, so that a sink_chain blocked on
// it finds the record gone and returns. If the pad was active, the next pad to deliver a buffer
// takes over.
void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfStreamSelectorPrivate *priv = PMF_STREAM_SELECTOR(element)->priv;
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->pads.erase(pad);
    if (priv->active == pad)
      priv->active = nullptr;
    g_cond_broadcast(&priv->cond);
  }
  pmf_pad_set_active(pad, FALSE);
  pmf_element_remove_pad(element, pad);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfStreamSelectorPrivate *priv = PMF_STREAM_SELECTOR(element)->priv;
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    pmf::MutexGuard guard(&priv->lock);
    // Set before the parent class changes the state, because sink_chain refuses buffers while this
    // is false.
    priv->running = true;
    priv->forward_eos = false;
    priv->eos_held = false;
  } else if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    // Wakes the pads of later groups that wait, before their threads are joined.
    pmf::MutexGuard guard(&priv->lock);
    priv->running = false;
    g_cond_broadcast(&priv->cond);
  }
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_stream_selector_parent_class)->change_state(element, transition);
  // Reset after the parent's change, so that events still arriving during it leave nothing behind
  // for the next run.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::MutexGuard guard(&priv->lock);
    priv->active = nullptr;
    priv->closing.reset();
    for (auto &[pad, record] : priv->pads) {
      const guint group = record.group;
      record = PadRecord();
      // The group belongs to the pad, not to the run. Left at the default 0, a pad of group 1
      // would have its data dropped instead of waiting its turn.
      record.group = group;
    }
  }
  return ret;
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfStreamSelectorPrivate *priv = PMF_STREAM_SELECTOR(object)->priv;
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_N_PADS:
      g_value_set_uint(value, static_cast<guint>(priv->pads.size()));
      break;
    case PROP_ACTIVE_PAD:
      g_value_set_object(value, priv->active);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfStreamSelectorPrivate *priv = PMF_STREAM_SELECTOR(object)->priv;
  switch (prop_id) {
    case PROP_ACTIVE_PAD: {
      auto *pad = static_cast<PmfPad *>(g_value_get_object(value));
      pmf::MutexGuard guard(&priv->lock);
      // NULL and pads that are not in the map are ignored. The group is not checked, so a pad of
      // an earlier group can be chosen as well.
      if (pad && priv->pads.count(pad))
        priv->switch_to_locked(pad);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private part is a C++ object made in the instance init, so it is deleted explicitly, while
  // the instance is still whole.
  pmf_stream_selector_private_delete(PMF_STREAM_SELECTOR(object));
  G_OBJECT_CLASS(pmf_stream_selector_parent_class)->finalize(object);
}

}  // namespace

PmfPad *pmf_stream_selector_request_group_pad(PmfStreamSelector *sel, guint group) {
  g_return_val_if_fail(PMF_IS_STREAM_SELECTOR(sel), nullptr);
  return add_sink_pad(sel, group);
}

void pmf_stream_selector_forward_eos(PmfStreamSelector *sel) {
  g_return_if_fail(PMF_IS_STREAM_SELECTOR(sel));
  PmfStreamSelectorPrivate *priv = sel->priv;
  bool send;
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->forward_eos = true;
    // Takes the held mark and clears it in one step under the lock, so one held end of stream is
    // sent once. The push then happens unlocked, in the caller's thread.
    send = std::exchange(priv->eos_held, false);
  }
  if (send) {
    PMF_DEBUG_OBJECT(sel, "sending the held end of stream");
    pmf_pad_push_event(priv->srcpad, pmf_event_new_eos());
  }
}

static void pmf_stream_selector_class_init(PmfStreamSelectorClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_stream_selector_debug, "streamselector", 0, "Player stream selector");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->get_property = get_property;
  gobject_class->set_property = set_property;
  gobject_class->finalize = finalize;
  properties[PROP_N_PADS] =
      g_param_spec_uint("n-pads", "Number of Pads", "The number of sink pads", 0, G_MAXUINT, 0,
                        static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  properties[PROP_ACTIVE_PAD] =
      g_param_spec_object("active-pad", "Active pad", "The currently active sink pad", PMF_TYPE_PAD,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  // Slot 0 stays NULL, as GObject reserves property id 0. The specs are kept in the array for the
  // notifications.
  g_object_class_install_properties(gobject_class, N_PROPERTIES, properties);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "StreamSelector", "Generic",
                                       "N-to-1 input stream selectoring", "Plumora developers");
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
}

static void pmf_stream_selector_init(PmfStreamSelector *sel) {
  // Comes first, since the pad functions set below reach the lock and the active pad through
  // sel->priv.
  PmfStreamSelectorPrivate *priv = pmf_stream_selector_private_new(sel);
  sel->priv = priv;
  priv->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(priv->srcpad, src_event);
  pmf_pad_set_query_function(priv->srcpad, src_query);
  pmf_pad_set_getcaps_function(priv->srcpad, src_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(sel), priv->srcpad);
}
