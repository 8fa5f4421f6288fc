// Caps of pads: asking what a pad can carry, checking and setting the format, fixed caps,
// and the proxying caps functions of pass-through elements.

#include <pmf/pmfpad.h>

#include <pmf/pmfpad_private.h>

#define PMF_CAT_DEFAULT pmf_pad_debug

namespace {

using pmf::kAdopt;
using pmf::detail::PadRef;

// Caps of a pad without any: it carries anything.
PmfCaps *any_caps() {
  static PmfStaticCaps any = PMF_STATIC_CAPS("ANY");
  return pmf_static_caps_get(&any);
}

// The getcaps function of pads using fixed caps: the current caps once set, the template
// caps until then.
PmfCaps *get_fixed_caps(PmfPad *pad) noexcept {
  PMF_OBJECT_LOCK(pad);
  PmfCaps *caps = pad->caps ? pmf_caps_ref(pad->caps) : nullptr;
  PMF_OBJECT_UNLOCK(pad);
  if (!caps)
    caps = pmf_caps_ref(const_cast<PmfCaps *>(pmf_pad_get_pad_template_caps(pad)));
  return caps;
}

// Intersects |*result| with the caps of the peer of |pad|; a pad without peer leaves it.
gboolean intersect_peer_caps(PmfPad *pad, gpointer data) noexcept {
  auto **result = static_cast<PmfCaps **>(data);
  if (PmfCaps *peercaps = pmf_pad_peer_get_caps_reffed(pad)) {
    PmfCaps *both = pmf_caps_intersect(*result, peercaps);
    pmf_caps_unref(peercaps);
    pmf_caps_unref(*result);
    *result = both;
  }
  return FALSE;
}

struct SetCapsData {
  PmfCaps *caps;
  gboolean ok;
};

gboolean set_caps_on(PmfPad *pad, gpointer data) noexcept {
  auto *set = static_cast<SetCapsData *>(data);
  if (!pmf_pad_set_caps(pad, set->caps))
    set->ok = FALSE;
  return !set->ok;
}

}  // namespace

PmfCaps *pmf_pad_get_caps_reffed(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);

  PMF_OBJECT_LOCK(pad);
  if (PmfPadGetCapsFunction getcaps = pad->getcapsfunc) {
    PMF_OBJECT_FLAG_SET(pad, PMF_PAD_IN_GETCAPS);
    PMF_OBJECT_UNLOCK(pad);
    PmfCaps *caps = getcaps(pad);
    PMF_OBJECT_LOCK(pad);
    PMF_OBJECT_FLAG_UNSET(pad, PMF_PAD_IN_GETCAPS);
    PMF_OBJECT_UNLOCK(pad);
    if (caps)
      return caps;
    g_warning("pad %s returned NULL caps from its getcaps function", PMF_PAD_NAME(pad));
    return any_caps();
  }
  PmfCaps *caps = nullptr;
  if (pad->padtemplate)
    caps = pmf_caps_ref(pad->padtemplate->caps);
  else if (pad->caps)
    caps = pmf_caps_ref(pad->caps);
  PMF_OBJECT_UNLOCK(pad);
  return caps ? caps : any_caps();
}

PmfCaps *pmf_pad_get_caps(PmfPad *pad) {
  PmfCaps *caps = pmf_pad_get_caps_reffed(pad);
  return caps ? pmf_caps_make_writable(caps) : nullptr;
}

PmfCaps *pmf_pad_peer_get_caps_reffed(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  PadRef peer(kAdopt, pmf_pad_get_peer(pad));
  return peer ? pmf_pad_get_caps_reffed(peer.get()) : nullptr;
}

PmfCaps *pmf_pad_peer_get_caps(PmfPad *pad) {
  PmfCaps *caps = pmf_pad_peer_get_caps_reffed(pad);
  return caps ? pmf_caps_make_writable(caps) : nullptr;
}

PmfCaps *pmf_pad_get_allowed_caps(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  PadRef peer(kAdopt, pmf_pad_get_peer(pad));
  if (!peer)
    return nullptr;
  PmfCaps *mycaps = pmf_pad_get_caps_reffed(pad);
  PmfCaps *peercaps = pmf_pad_get_caps_reffed(peer.get());
  PmfCaps *allowed = pmf_caps_intersect(mycaps, peercaps);
  pmf_caps_unref(mycaps);
  pmf_caps_unref(peercaps);
  return allowed;
}

PmfCaps *pmf_pad_get_negotiated_caps(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  pmf::MutexGuard guard(pmf::object_lock(pad));
  return pad->peer && pad->caps ? pmf_caps_ref(pad->caps) : nullptr;
}

const PmfCaps *pmf_pad_get_pad_template_caps(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  pmf::MutexGuard guard(pmf::object_lock(pad));
  if (pad->padtemplate)
    return pad->padtemplate->caps;
  // The static ANY caps live as long as the process.
  PmfCaps *any = any_caps();
  pmf_caps_unref(any);
  return any;
}

gboolean pmf_pad_accept_caps(PmfPad *pad, PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  // No caps: a pad may always be unconfigured.
  if (!caps)
    return TRUE;

  PMF_OBJECT_LOCK(pad);
  const bool current = pad->caps && pmf_caps_is_equal(caps, pad->caps);
  PmfPadAcceptCapsFunction accept = pad->acceptcapsfunc;
  PMF_OBJECT_UNLOCK(pad);
  if (current)
    return TRUE;
  if (accept)
    return accept(pad, caps);

  PmfCaps *allowed = pmf_pad_get_caps_reffed(pad);
  const gboolean ok = pmf_caps_can_intersect(allowed, caps);
  pmf_caps_unref(allowed);
  return ok;
}

gboolean pmf_pad_peer_accept_caps(PmfPad *pad, PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  PadRef peer(kAdopt, pmf_pad_get_peer(pad));
  return peer ? pmf_pad_accept_caps(peer.get(), caps) : TRUE;
}

gboolean pmf_pad_set_caps(PmfPad *pad, PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(caps == nullptr || pmf_caps_is_fixed(caps), FALSE);

  PMF_OBJECT_LOCK(pad);
  if (pad->caps == caps || (pad->caps && caps && pmf_caps_is_equal(pad->caps, caps))) {
    PMF_OBJECT_UNLOCK(pad);
    return TRUE;
  }
  // A setcaps function that sets caps on its own pad stores them without being called
  // again.
  PmfPadSetCapsFunction setcaps = pad->setcapsfunc;
  if (setcaps && caps && !PMF_PAD_IS_IN_SETCAPS(pad)) {
    PMF_OBJECT_FLAG_SET(pad, PMF_PAD_IN_SETCAPS);
    PMF_OBJECT_UNLOCK(pad);
    const gboolean accepted = setcaps(pad, caps);
    PMF_OBJECT_LOCK(pad);
    PMF_OBJECT_FLAG_UNSET(pad, PMF_PAD_IN_SETCAPS);
    if (!accepted) {
      PMF_OBJECT_UNLOCK(pad);
      PMF_CAT_DEBUG_OBJECT(pmf_pad_debug, pad, "caps %P refused", caps);
      return FALSE;
    }
  }
  pmf_caps_replace(&pad->caps, caps);
  PMF_OBJECT_UNLOCK(pad);
  PMF_CAT_DEBUG_OBJECT(pmf_pad_debug, pad, "caps set to %P", caps);
  g_object_notify(G_OBJECT(pad), "caps");
  return TRUE;
}

void pmf_pad_fixate_caps(PmfPad *pad, PmfCaps *caps) {
  g_return_if_fail(PMF_IS_PAD(pad));
  g_return_if_fail(caps != nullptr);
  if (pmf_caps_is_fixed(caps))
    return;
  if (PmfPadFixateCapsFunction fixate = pad->fixatecapsfunc)
    fixate(pad, caps);
}

void pmf_pad_use_fixed_caps(PmfPad *pad) {
  pmf_pad_set_getcaps_function(pad, get_fixed_caps);
}

PmfCaps *pmf_pad_proxy_getcaps(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  PmfCaps *result = any_caps();
  pmf::detail::pad_forward(pad, intersect_peer_caps, &result);
  PmfCaps *templ = const_cast<PmfCaps *>(pmf_pad_get_pad_template_caps(pad));
  PmfCaps *caps = pmf_caps_intersect(result, templ);
  pmf_caps_unref(result);
  return caps;
}

gboolean pmf_pad_proxy_setcaps(PmfPad *pad, PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  SetCapsData data{caps, TRUE};
  pmf::detail::pad_forward(pad, set_caps_on, &data);
  return data.ok;
}

namespace pmf::detail {

bool pad_configure_caps(PmfPad *pad, PmfCaps *caps) {
  // What a source pad sends is its element's choice: the caps need only fit its template.
  // Its getcaps may answer the caps another streaming thread gave it a moment ago (the fixed
  // caps of an element that merges several inputs), which are no reason to refuse these.
  const bool accepted = PMF_PAD_IS_SRC(pad)
                            ? pmf_caps_can_intersect(caps, pmf_pad_get_pad_template_caps(pad))
                            : pmf_pad_accept_caps(pad, caps);
  if (!accepted) {
    PMF_CAT_DEBUG_OBJECT(pmf_pad_debug, pad, "caps %P not accepted", caps);
    return false;
  }
  return pmf_pad_set_caps(pad, caps);
}

}  // namespace pmf::detail
