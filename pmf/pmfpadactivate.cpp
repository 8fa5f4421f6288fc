// Pad activation: entering and leaving push and pull mode, through the peer for pull mode.
// Called by elements while they change state (application thread).

#include <pmf/pmfpad.h>

#include <pmf/pmfpad_private.h>

#define PMF_CAT_DEFAULT pmf_pad_debug

namespace {

using pmf::kAdopt;
using pmf::detail::PadRef;

PmfActivateMode current_mode(PmfPad *pad) {
  pmf::MutexGuard guard(pmf::object_lock(pad));
  return pad->mode;
}

// Entering a mode ends flushing; leaving one (NONE) makes the pad flushing, which releases
// a streaming thread held at its block and refuses data from now on.
void set_mode(PmfPad *pad, PmfActivateMode mode) {
  pmf::MutexGuard guard(pmf::object_lock(pad));
  if (mode == PMF_ACTIVATE_NONE)
    pmf::detail::pad_set_flushing(pad);
  else
    PMF_PAD_UNSET_FLUSHING(pad);
  pad->mode = mode;
}

// A sink pad in pull mode pulls from its peer, which must be in pull mode with it.
bool activate_peer_pull(PmfPad *pad, bool active) {
  if (!PMF_PAD_IS_SINK(pad))
    return true;
  PadRef peer(kAdopt, pmf_pad_get_peer(pad));
  if (!peer) {
    if (active)
      PMF_CAT_INFO_OBJECT(pmf_pad_debug, pad, "no peer to pull from");
    return !active;
  }
  return pmf_pad_activate_pull(peer.get(), active) || !active;
}

gboolean activate_mode(PmfPad *pad, PmfActivateMode mode, bool active) {
  const PmfActivateMode old = current_mode(pad);
  // In that mode already, or not in the mode to leave.
  if (active ? old == mode : old != mode)
    return TRUE;
  // Another mode is left first.
  if (active && old != PMF_ACTIVATE_NONE && !activate_mode(pad, old, false))
    return FALSE;

  if (active) {
    if (mode == PMF_ACTIVATE_PULL && !activate_peer_pull(pad, true))
      return FALSE;
    set_mode(pad, mode);
  } else {
    set_mode(pad, PMF_ACTIVATE_NONE);
    if (mode == PMF_ACTIVATE_PULL)
      activate_peer_pull(pad, false);
  }

  PmfPadActivateModeFunction func =
      mode == PMF_ACTIVATE_PUSH ? pad->activatepushfunc : pad->activatepullfunc;
  if (func && !func(pad, active)) {
    PMF_CAT_INFO_OBJECT(pmf_pad_debug, pad, "failed to %s %s mode", active ? "enter" : "leave",
                        mode == PMF_ACTIVATE_PUSH ? "push" : "pull");
    if (active) {
      set_mode(pad, PMF_ACTIVATE_NONE);
      if (mode == PMF_ACTIVATE_PULL)
        activate_peer_pull(pad, false);
    }
    return FALSE;
  }
  if (!active) {
    // Whatever streaming thread was inside the pad has left once the stream lock is free.
    PMF_PAD_STREAM_LOCK(pad);
    PMF_PAD_STREAM_UNLOCK(pad);
  }
  PMF_CAT_DEBUG_OBJECT(pmf_pad_debug, pad, "%s %s mode", active ? "entered" : "left",
                       mode == PMF_ACTIVATE_PUSH ? "push" : "pull");
  return TRUE;
}

}  // namespace

gboolean pmf_pad_activate_push(PmfPad *pad, gboolean active) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  return activate_mode(pad, PMF_ACTIVATE_PUSH, active);
}

gboolean pmf_pad_activate_pull(PmfPad *pad, gboolean active) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  return activate_mode(pad, PMF_ACTIVATE_PULL, active);
}

gboolean pmf_pad_set_active(PmfPad *pad, gboolean active) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  const PmfActivateMode old = current_mode(pad);
  if (active) {
    if (old != PMF_ACTIVATE_NONE)
      return TRUE;
    return pad->activatefunc(pad);
  }
  if (old == PMF_ACTIVATE_NONE)
    return TRUE;
  return activate_mode(pad, old, false);
}

gboolean pmf_pad_is_active(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  return current_mode(pad) != PMF_ACTIVATE_NONE;
}
