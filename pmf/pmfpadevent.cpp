// Events through pads: pushing to the peer, sending to a pad with the flushing rules and the
// stream lock for serialized events, and the default event function.

#include <pmf/pmfpad.h>

#include <pmf/pmfpad_private.h>

#define PMF_CAT_DEFAULT pmf_pad_debug

namespace {

using pmf::kAdopt;
using pmf::kNewRef;
using pmf::detail::PadRef;
using EventRef = pmf::MiniObjectRef<PmfEvent>;

// Whether |event| may leave |pad| (|leaving|) or arrive at it: downstream events leave
// source pads and arrive at sink pads, upstream events the other way round.
bool direction_ok(PmfPad *pad, PmfEvent *event, bool leaving) {
  const bool downstream = (pad->direction == PMF_PAD_SRC) == leaving;
  if (downstream ? PMF_EVENT_IS_DOWNSTREAM(event) : PMF_EVENT_IS_UPSTREAM(event))
    return true;
  g_warning("pad %s %s %s event in the wrong direction", PMF_PAD_NAME(pad),
            leaving ? "pushing" : "receiving", PMF_EVENT_TYPE_NAME(event));
  return false;
}

// Flush-start makes |pad| flushing, flush-stop ends that unless the pad is inactive. TRUE
// for a flush event. Called with the object lock.
bool apply_flush(PmfPad *pad, PmfEvent *event) PMF_REQUIRES(pmf::object_lock(pad)) {
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      pmf::detail::pad_set_flushing(pad);
      return true;
    case PMF_EVENT_FLUSH_STOP:
      if (PMF_PAD_IS_ACTIVE(pad))
        PMF_PAD_UNSET_FLUSHING(pad);
      return true;
    default:
      return false;
  }
}

// Hands |event| to the pad's probes and then to its event function; FALSE when a probe drops
// it. Serialized events arrive with the stream lock held.
gboolean deliver_event(PmfPad *pad, EventRef owned) {
  PmfEvent *event = owned.get();
  if (pmf::detail::pad_has_probes(pad, false) &&
      !pmf::detail::pad_run_probes(pad, PMF_MINI_OBJECT_CAST(event), false))
    return FALSE;
  if (PmfPadEventFunction handle = pad->eventfunc)
    return handle(pad, owned.release());
  g_warning("pad %s has no event function", PMF_PAD_NAME(pad));
  return FALSE;
}

struct ForwardData {
  PmfEvent *event;
  gboolean pushed;
};

gboolean push_on(PmfPad *pad, gpointer data) noexcept {
  auto *forward = static_cast<ForwardData *>(data);
  if (pmf_pad_push_event(pad, pmf_event_ref(forward->event)))
    forward->pushed = TRUE;
  return FALSE;
}

}  // namespace

gboolean pmf_pad_push_event(PmfPad *pad, PmfEvent *event) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(PMF_IS_EVENT(event), FALSE);
  EventRef owned(kAdopt, event);
  if (!direction_ok(pad, event, true))
    return FALSE;

  PadRef keep;
  pmf::object_lock(pad)->lock();
  if (apply_flush(pad, event)) {
    // A blocked pad keeps the flush from the elements after it; the thread it holds has
    // been released by flush-start.
    if (PMF_PAD_IS_BLOCKED(pad)) {
      pmf::object_lock(pad)->unlock();
      PMF_CAT_DEBUG_OBJECT(pmf_pad_debug, pad, "blocked: %s not forwarded",
                           PMF_EVENT_TYPE_NAME(event));
      return FALSE;
    }
  } else if (PMF_PAD_IS_SRC(pad)) {
    // Downstream events wait at a block like the data they travel with.
    if (pmf::detail::pad_wait_while_blocked(pad, keep) != PMF_FLOW_OK) {
      pmf::object_lock(pad)->unlock();
      return FALSE;
    }
  }
  pmf::object_lock(pad)->unlock();

  if (pmf::detail::pad_has_probes(pad, false) &&
      !pmf::detail::pad_run_probes(pad, PMF_MINI_OBJECT_CAST(event), false))
    return FALSE;

  pmf::object_lock(pad)->lock();
  PadRef peer(kNewRef, pad->peer);
  pmf::object_lock(pad)->unlock();
  if (!peer) {
    PMF_CAT_LOG_OBJECT(pmf_pad_debug, pad, "not linked: %s dropped", PMF_EVENT_TYPE_NAME(event));
    return FALSE;
  }
  return pmf_pad_send_event(peer.get(), owned.release());
}

gboolean pmf_pad_send_event(PmfPad *pad, PmfEvent *event) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(PMF_IS_EVENT(event), FALSE);
  EventRef owned(kAdopt, event);
  if (!direction_ok(pad, event, false))
    return FALSE;
  // Events that keep their place among the data pass sink pads under the stream lock; what
  // arrives at a source pad travels against the data and never waits for it.
  const bool serialized = PMF_PAD_IS_SINK(pad) && PMF_EVENT_IS_SERIALIZED(event);

  pmf::object_lock(pad)->lock();
  const bool flush = apply_flush(pad, event);
  const bool refused = !flush && PMF_PAD_IS_FLUSHING(pad);
  pmf::object_lock(pad)->unlock();
  if (refused) {
    PMF_CAT_DEBUG_OBJECT(pmf_pad_debug, pad, "flushing: %s refused", PMF_EVENT_TYPE_NAME(event));
    return FALSE;
  }

  if (!serialized)
    return deliver_event(pad, std::move(owned));
  pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(pad));
  // A flush may have begun while this thread waited for the stream.
  pmf::object_lock(pad)->lock();
  const bool flushing = !flush && PMF_PAD_IS_FLUSHING(pad);
  pmf::object_lock(pad)->unlock();
  if (flushing)
    return FALSE;
  return deliver_event(pad, std::move(owned));
}

gboolean pmf_pad_event_default(PmfPad *pad, PmfEvent *event) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(PMF_IS_EVENT(event), FALSE);
  EventRef owned(kAdopt, event);
  ForwardData data{event, FALSE};
  bool found = false;
  pmf::detail::pad_forward(pad, push_on, &data, &found);
  if (!found)
    return PMF_PAD_IS_SINK(pad);
  return data.pushed;
}
