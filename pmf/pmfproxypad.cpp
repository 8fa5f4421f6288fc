// Proxy pads: the two pads of a ghost pad pair, and the default functions that pass what
// one of them receives on through the other.

#include <pmf/pmfghostpad.h>

#include <pmf/cxx/private.h>
#include <pmf/pmfghostpad_private.h>

#include <new>

// Forwards data, events, queries and caps questions between the two pads of a pair. Each pad holds
// a plain pointer to its partner, guarded by its own object lock and set by proxy_pad_pair. A
// default function fetches the partner, then acts through it, so the call reaches whatever the
// partner is linked to. A buffer arriving at a ghost sink pad, for example, leaves through the
// internal source pad to the target. Without a partner, each function falls back to an answer of
// its own, such as PMF_FLOW_NOT_LINKED for data.
struct _PmfProxyPadPrivate {
  // Under the pad's object lock.
  struct Locked {
    // The other pad of the pair. A ghost pad's internal pad is its child (the ghost pad holds
    // the reference through the parent link); the internal pad's is its parent. Both are
    // cleared when the ghost pad is disposed.
    PmfProxyPad *internal = nullptr;
  };
  pmf::ObjectLocked<Locked> locked;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfProxyPad, pmf_proxy_pad, PMF_TYPE_PAD)
PMF_DEFINE_CXX_PRIVATE(PmfProxyPad, pmf_proxy_pad, PmfProxyPadPrivate)

namespace {

using pmf::kAdopt;
using pmf::detail::PadRef;

using pmf::detail::proxy_pad_other;

// The peer of the other pad: for a ghost pad its target, for an internal pad the ghost
// pad's peer.
PadRef far_peer(PmfPad *pad) {
  // The reference that pmf_pad_get_peer returns is adopted, not added to, so it is dropped once
  // when the result goes out of scope.
  PadRef other = proxy_pad_other(pad);
  return other ? PadRef(kAdopt, pmf_pad_get_peer(other.get())) : PadRef();
}

// The ghost pad of the pair |pad| belongs to.
PadRef ghost_of(PmfPad *pad) {
  // Takes a new reference on the pad itself, so that both branches hand back a reference the
  // caller owns.
  return PMF_IS_GHOST_PAD(pad) ? PadRef(pmf::kNewRef, pad) : proxy_pad_other(pad);
}

void finalize(GObject *object) noexcept {
  // The private part goes first, while the instance is still valid; the parent's finalize leads on
  // to the release of the object.
  pmf_proxy_pad_private_delete(PMF_PROXY_PAD(object));
  G_OBJECT_CLASS(pmf_proxy_pad_parent_class)->finalize(object);
}

}  // namespace

static void pmf_proxy_pad_class_init(PmfProxyPadClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

static void pmf_proxy_pad_init(PmfProxyPad *pad) {
  // The private part must exist before proxy_pad_pair, which writes into it.
  pad->priv = pmf_proxy_pad_private_new(pad);
}

namespace pmf::detail {

// Makes each pad the other's partner. The two object locks are taken one after the other, not
// nested, so no lock order arises; for a moment one pad knows its partner and the other does not
// yet. No references are taken here.
void proxy_pad_pair(PmfProxyPad *ghost, PmfProxyPad *internal) {
  for (PmfProxyPad *pad : {ghost, internal}) {
    MutexGuard guard(pmf::object_lock(pad));
    pad->priv->locked.get(pad).internal = pad == ghost ? internal : ghost;
  }
}

// Clears this pad's side only. The partner keeps its pointer until it is unpaired by a call of its
// own.
void proxy_pad_unpair(PmfProxyPad *pad) {
  MutexGuard guard(pmf::object_lock(pad));
  pad->priv->locked.get(pad).internal = nullptr;
}

void proxy_pad_install_functions(PmfPad *pad) {
  pmf_pad_set_event_function(pad, pmf_proxy_pad_event_default);
  pmf_pad_set_query_function(pad, pmf_proxy_pad_query_default);
  pmf_pad_set_query_type_function(pad, pmf_proxy_pad_query_type_default);
  pmf_pad_set_iterate_internal_links_function(pad, pmf_proxy_pad_iterate_internal_links_default);
  pmf_pad_set_getcaps_function(pad, pmf_proxy_pad_getcaps_default);
  pmf_pad_set_acceptcaps_function(pad, pmf_proxy_pad_acceptcaps_default);
  pmf_pad_set_fixatecaps_function(pad, pmf_proxy_pad_fixatecaps_default);
  // The pad's direction must be settled before this call, as it decides the data functions: a sink
  // pad is handed buffers and asked to allocate them, while a source pad is asked for ranges.
  if (PMF_PAD_IS_SINK(pad)) {
    pmf_pad_set_chain_function(pad, pmf_proxy_pad_chain_default);
    pmf_pad_set_chain_list_function(pad, pmf_proxy_pad_chain_list_default);
    pmf_pad_set_bufferalloc_function(pad, pmf_proxy_pad_bufferalloc_default);
  } else {
    pmf_pad_set_getrange_function(pad, pmf_proxy_pad_getrange_default);
    pmf_pad_set_checkgetrange_function(pad, pmf_proxy_pad_checkgetrange_default);
  }
}

}  // namespace pmf::detail

PmfProxyPad *pmf_proxy_pad_get_internal(PmfProxyPad *pad) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), nullptr);
  pmf::MutexGuard guard(pmf::object_lock(pad));
  PmfProxyPad *internal = pad->priv->locked.get(pad).internal;
  // The reference is taken while the lock is still held, so unpairing cannot come between reading
  // the pointer and securing the pad. The caller must release the result.
  return internal ? PMF_PROXY_PAD(pmf_object_ref(internal)) : nullptr;
}

gboolean pmf_proxy_pad_event_default(PmfPad *pad, PmfEvent *event) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), FALSE);
  g_return_val_if_fail(PMF_IS_EVENT(event), FALSE);
  PadRef other = proxy_pad_other(pad);
  if (!other) {
    // This function owns the event it receives, so it has to release it when there is no partner
    // to push it through.
    pmf_event_unref(event);
    return FALSE;
  }
  return pmf_pad_push_event(other.get(), event);
}

gboolean pmf_proxy_pad_query_default(PmfPad *pad, PmfQuery *query) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), FALSE);
  PadRef other = proxy_pad_other(pad);
  // Asks the pad linked to the partner, not the partner itself, whose query function may be this
  // same one and would send the query back.
  return other ? pmf_pad_peer_query(other.get(), query) : FALSE;
}

const PmfQueryType *pmf_proxy_pad_query_type_default(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), nullptr);
  // Goes straight to the far peer, since the types that count are those of the pad that would
  // answer the query.
  PadRef peer = far_peer(pad);
  return peer ? pmf_pad_get_query_types(peer.get()) : nullptr;
}

PmfIterator *pmf_proxy_pad_iterate_internal_links_default(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), nullptr);
  PadRef other = proxy_pad_other(pad);
  return pmf_iterator_new_single(PMF_TYPE_PAD, other.get(), pmf_object_ref, pmf_object_unref);
}

PmfFlowReturn pmf_proxy_pad_chain_default(PmfPad *pad, PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), PMF_FLOW_ERROR);
  PadRef other = proxy_pad_other(pad);
  if (!other) {
    // The buffer belongs to this function until it is pushed, so the path without a partner must
    // drop it.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_LINKED;
  }
  return pmf_pad_push(other.get(), buffer);
}

PmfFlowReturn pmf_proxy_pad_chain_list_default(PmfPad *pad, PmfBufferList *list) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), PMF_FLOW_ERROR);
  PadRef other = proxy_pad_other(pad);
  if (!other) {
    // As with a single buffer, the whole list is released when it cannot be passed on.
    pmf_buffer_list_unref(list);
    return PMF_FLOW_NOT_LINKED;
  }
  return pmf_pad_push_list(other.get(), list);
}

PmfFlowReturn pmf_proxy_pad_bufferalloc_default(PmfPad *pad, guint64 offset, guint size,
                                                PmfCaps *caps, PmfBuffer **buf) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), PMF_FLOW_ERROR);
  // pmf_pad_alloc_buffer is given a signed size. G_MAXINT, 2147483647, still passes; 2147483648 is
  // refused here instead of turning negative in the cast.
  g_return_val_if_fail(size <= G_MAXINT, PMF_FLOW_ERROR);
  PadRef other = proxy_pad_other(pad);
  if (!other)
    return PMF_FLOW_NOT_LINKED;
  return pmf_pad_alloc_buffer(other.get(), offset, static_cast<gint>(size), caps, buf);
}

PmfFlowReturn pmf_proxy_pad_getrange_default(PmfPad *pad, guint64 offset, guint size,
                                             PmfBuffer **buffer) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), PMF_FLOW_ERROR);
  PadRef other = proxy_pad_other(pad);
  if (!other)
    return PMF_FLOW_NOT_LINKED;
  // Pulling runs against the data flow: the request reached a source pad and goes on through its
  // partner, the sink pad, towards the upstream peer.
  return pmf_pad_pull_range(other.get(), offset, size, buffer);
}

gboolean pmf_proxy_pad_checkgetrange_default(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), FALSE);
  PadRef other = proxy_pad_other(pad);
  return other ? pmf_pad_check_pull_range(other.get()) : FALSE;
}

PmfCaps *pmf_proxy_pad_getcaps_default(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), nullptr);
  // Both pads of a pair are limited by the ghost pad's template. Holding this reference to the end
  // of the function keeps the borrowed template caps valid.
  PadRef ghost = ghost_of(pad);
  // Borrowed: the template lives as long as the ghost pad.
  auto *templ = ghost ? const_cast<PmfCaps *>(pmf_pad_get_pad_template_caps(ghost.get())) : nullptr;
  PadRef peer = far_peer(pad);
  // With nothing linked on the far side, the template alone is the answer, or ANY without one. The
  // caller receives a reference of its own in either case.
  if (!peer)
    return templ ? pmf_caps_ref(templ) : pmf_caps_new_any();
  pmf::CapsRef caps(kAdopt, pmf_pad_get_caps_reffed(peer.get()));
  // Narrows the peer's caps to the template: a peer offering A and B behind a template of B and C
  // yields B. Without a template, the peer's caps are handed over as they are.
  return templ ? pmf_caps_intersect(caps.get(), templ) : caps.release();
}

gboolean pmf_proxy_pad_acceptcaps_default(PmfPad *pad, PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), FALSE);
  PadRef other = proxy_pad_other(pad);
  // A pad without a partner accepts any caps, having nobody to ask.
  return other ? pmf_pad_peer_accept_caps(other.get(), caps) : TRUE;
}

void pmf_proxy_pad_fixatecaps_default(PmfPad *pad, PmfCaps *caps) {
  g_return_if_fail(PMF_IS_PROXY_PAD(pad));
  // Without a far peer the caps stay as they were, and the caller is not told.
  if (PadRef peer = far_peer(pad))
    pmf_pad_fixate_caps(peer.get(), caps);
}

gboolean pmf_proxy_pad_setcaps_default(PmfPad *pad, PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), FALSE);
  PadRef peer = far_peer(pad);
  // Hands the caps to the far peer and returns its verdict. With nothing linked there, the answer
  // is TRUE, so caps can be set before the other side is connected.
  return peer ? pmf_pad_set_caps(peer.get(), caps) : TRUE;
}
