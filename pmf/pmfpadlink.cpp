// Linking and unlinking pads: the checks, the link and unlink functions and the signals.

#include <pmf/pmfpad.h>

#include <pmf/pmfpad_private.h>

#define PMF_CAT_DEFAULT pmf_pad_debug

namespace {

using pmf::kAdopt;
using ObjectRef = pmf::ObjectRef<PmfObject>;
using pmf::detail::PadRef;

// Pads of elements in different bins cannot link, nor two pads of one element. A pad
// without an element (or an element without a bin) links to anything in the same position.
PmfPadLinkReturn check_hierarchy(PmfPad *srcpad, PmfPad *sinkpad) {
  ObjectRef src_parent(kAdopt, pmf_object_get_parent(PMF_OBJECT(srcpad)));
  ObjectRef sink_parent(kAdopt, pmf_object_get_parent(PMF_OBJECT(sinkpad)));
  if (!src_parent || !sink_parent)
    return PMF_PAD_LINK_OK;
  if (src_parent.get() == sink_parent.get()) {
    PMF_CAT_INFO_OBJECT(pmf_pad_debug, srcpad, "pads belong to the same element");
    return PMF_PAD_LINK_WRONG_HIERARCHY;
  }
  ObjectRef src_grandparent(kAdopt, pmf_object_get_parent(src_parent.get()));
  ObjectRef sink_grandparent(kAdopt, pmf_object_get_parent(sink_parent.get()));
  if (src_grandparent.get() != sink_grandparent.get()) {
    PMF_CAT_INFO_OBJECT(pmf_pad_debug, srcpad, "elements of the pads are in different bins");
    return PMF_PAD_LINK_WRONG_HIERARCHY;
  }
  return PMF_PAD_LINK_OK;
}

PmfCaps *template_caps(PmfPad *pad) {
  return pmf_caps_ref(const_cast<PmfCaps *>(pmf_pad_get_pad_template_caps(pad)));
}

// Whether the pads have a format in common, by their current caps or their templates.
bool formats_compatible(PmfPad *srcpad, PmfPad *sinkpad, PmfPadLinkCheck flags) {
  PmfCaps *(*caps_of)(PmfPad *);
  if (flags & PMF_PAD_LINK_CHECK_CAPS)
    caps_of = pmf_pad_get_caps_reffed;
  else if (flags & PMF_PAD_LINK_CHECK_TEMPLATE_CAPS)
    caps_of = template_caps;
  else
    return true;
  PmfCaps *srccaps = caps_of(srcpad);
  PmfCaps *sinkcaps = caps_of(sinkpad);
  const bool compatible = pmf_caps_can_intersect(srccaps, sinkcaps);
  if (!compatible)
    PMF_CAT_INFO_OBJECT(pmf_pad_debug, srcpad, "caps %P and %P have nothing in common", srccaps,
                        sinkcaps);
  pmf_caps_unref(srccaps);
  pmf_caps_unref(sinkcaps);
  return compatible;
}

// Holds the object locks of both pads of a link, the source pad's first.
class PairLock {
 public:
  PairLock(PmfPad *srcpad, PmfPad *sinkpad)
      : src_(PMF_OBJECT_GET_LOCK(srcpad)), sink_(PMF_OBJECT_GET_LOCK(sinkpad)) {}

 private:
  pmf::MutexGuard src_;
  pmf::MutexGuard sink_;
};

bool either_linked(PmfPad *srcpad, PmfPad *sinkpad) {
  PairLock lock(srcpad, sinkpad);
  return srcpad->peer || sinkpad->peer;
}

// Every check but the link functions'.
PmfPadLinkReturn prepare(PmfPad *srcpad, PmfPad *sinkpad, PmfPadLinkCheck flags) {
  if (srcpad->direction != PMF_PAD_SRC || sinkpad->direction != PMF_PAD_SINK)
    return PMF_PAD_LINK_WRONG_DIRECTION;
  if (either_linked(srcpad, sinkpad))
    return PMF_PAD_LINK_WAS_LINKED;
  if (flags & PMF_PAD_LINK_CHECK_HIERARCHY) {
    if (PmfPadLinkReturn ret = check_hierarchy(srcpad, sinkpad); ret != PMF_PAD_LINK_OK)
      return ret;
  }
  if (!formats_compatible(srcpad, sinkpad, flags))
    return PMF_PAD_LINK_NOFORMAT;
  return PMF_PAD_LINK_OK;
}

// The peers change under both pads' object locks, and are stored atomically as well, so that
// pmf_pad_is_linked can read one without the lock.
void store_peer(PmfPad *pad, PmfPad *peer) {
  g_atomic_pointer_set(&pad->peer, peer);
}

// Sets both peers unless another thread linked one of the pads meanwhile. The link holds a
// reference to the sink pad, released by pmf::detail::pad_release_link once the link is taken
// apart: pushes reach the peer without a reference of their own (pmf::detail::PeerUse), and
// a linked sink pad never counts less than two references, so that a reference taken to it
// only changes a count (see pmf::detail::object_ref).
bool set_peers(PmfPad *srcpad, PmfPad *sinkpad) {
  PairLock lock(srcpad, sinkpad);
  if (srcpad->peer || sinkpad->peer)
    return false;
  g_object_ref(sinkpad);
  store_peer(srcpad, sinkpad);
  store_peer(sinkpad, srcpad);
  return true;
}

// Takes the link apart when it is still there; FALSE when it was not. On TRUE, the caller
// releases the link's reference to the sink pad once done with it.
bool clear_peers(PmfPad *srcpad, PmfPad *sinkpad) {
  PairLock lock(srcpad, sinkpad);
  if (srcpad->peer != sinkpad || sinkpad->peer != srcpad)
    return false;
  store_peer(srcpad, nullptr);
  store_peer(sinkpad, nullptr);
  return true;
}

// Asks each pad's link function; the peers are set already so that the functions see the
// link they are asked about.
PmfPadLinkReturn call_link_functions(PmfPad *srcpad, PmfPad *sinkpad) {
  PmfPadLinkReturn ret = PMF_PAD_LINK_OK;
  if (PmfPadLinkFunction link = srcpad->linkfunc)
    ret = link(srcpad, sinkpad);
  if (PMF_PAD_LINK_SUCCESSFUL(ret)) {
    if (PmfPadLinkFunction link = sinkpad->linkfunc) {
      ret = link(sinkpad, srcpad);
      // The source pad took the link: tell it that it does not happen after all.
      if (PMF_PAD_LINK_FAILED(ret) && srcpad->unlinkfunc)
        srcpad->unlinkfunc(srcpad);
    }
  }
  return ret;
}

}  // namespace

PmfPadLinkReturn pmf_pad_link_full(PmfPad *srcpad, PmfPad *sinkpad, PmfPadLinkCheck flags) {
  g_return_val_if_fail(PMF_IS_PAD(srcpad), PMF_PAD_LINK_REFUSED);
  g_return_val_if_fail(PMF_IS_PAD(sinkpad), PMF_PAD_LINK_REFUSED);

  PmfPadLinkReturn ret = prepare(srcpad, sinkpad, flags);
  if (ret != PMF_PAD_LINK_OK)
    return ret;
  if (!set_peers(srcpad, sinkpad))
    return PMF_PAD_LINK_WAS_LINKED;

  ret = call_link_functions(srcpad, sinkpad);
  if (PMF_PAD_LINK_FAILED(ret)) {
    PMF_CAT_INFO_OBJECT(pmf_pad_debug, srcpad, "link function refused the link: %d", ret);
    if (clear_peers(srcpad, sinkpad))
      pmf::detail::pad_release_link(srcpad, sinkpad);
    return ret;
  }
  PMF_CAT_INFO_OBJECT(pmf_pad_debug, srcpad, "linked to %P", sinkpad);
  pmf::detail::pad_emit_linked(srcpad, sinkpad, true);
  pmf::detail::pad_emit_linked(sinkpad, srcpad, true);
  return PMF_PAD_LINK_OK;
}

PmfPadLinkReturn pmf_pad_link(PmfPad *srcpad, PmfPad *sinkpad) {
  return pmf_pad_link_full(srcpad, sinkpad, PMF_PAD_LINK_CHECK_DEFAULT);
}

gboolean pmf_pad_can_link(PmfPad *srcpad, PmfPad *sinkpad) {
  g_return_val_if_fail(PMF_IS_PAD(srcpad), FALSE);
  g_return_val_if_fail(PMF_IS_PAD(sinkpad), FALSE);
  return prepare(srcpad, sinkpad, PMF_PAD_LINK_CHECK_DEFAULT) == PMF_PAD_LINK_OK;
}

gboolean pmf_pad_unlink(PmfPad *srcpad, PmfPad *sinkpad) {
  g_return_val_if_fail(PMF_IS_PAD(srcpad), FALSE);
  g_return_val_if_fail(PMF_PAD_IS_SRC(srcpad), FALSE);
  g_return_val_if_fail(PMF_IS_PAD(sinkpad), FALSE);
  g_return_val_if_fail(PMF_PAD_IS_SINK(sinkpad), FALSE);

  if (!clear_peers(srcpad, sinkpad))
    return FALSE;

  if (PmfPadUnlinkFunction unlink = srcpad->unlinkfunc)
    unlink(srcpad);
  if (PmfPadUnlinkFunction unlink = sinkpad->unlinkfunc)
    unlink(sinkpad);
  PMF_CAT_INFO_OBJECT(pmf_pad_debug, srcpad, "unlinked from %P", sinkpad);
  pmf::detail::pad_emit_linked(srcpad, sinkpad, false);
  pmf::detail::pad_emit_linked(sinkpad, srcpad, false);
  pmf::detail::pad_release_link(srcpad, sinkpad);
  return TRUE;
}

namespace pmf::detail {

void pad_release_link(PmfPad *srcpad, PmfPad *sinkpad) {
  PmfPadPrivate *priv = srcpad->priv;
  {
    pmf::MutexGuard guard(pmf::object_lock(srcpad));
    priv->locked.get(srcpad).retired_links.push_back(sinkpad);
    g_atomic_int_set(&priv->has_retired_links, 1);
  }
  // A push that read the old peer shows in its thread's record from here on; one that reads
  // the retired flag after the barrier drops the link itself.
  pushes_make_visible();
  pad_drop_retired_links(srcpad);
}

void pad_drop_retired_links(PmfPad *srcpad) {
  PmfPadPrivate *priv = srcpad->priv;
  std::vector<PmfPad *> dropped;
  {
    pmf::MutexGuard guard(pmf::object_lock(srcpad));
    if (g_atomic_int_get(&priv->pushers) > 0 || some_thread_pushes_out_of(srcpad))
      return;
    dropped.swap(priv->locked.get(srcpad).retired_links);
    g_atomic_int_set(&priv->has_retired_links, 0);
  }
  for (PmfPad *sinkpad : dropped)
    g_object_unref(sinkpad);
}

}  // namespace pmf::detail

// Only whether there is a peer, never the peer itself, is read: an atomic read does, without
// the object lock, and elements ask this for every buffer.
gboolean pmf_pad_is_linked(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  return g_atomic_pointer_get(&pad->peer) != nullptr;
}

PmfPad *pmf_pad_get_peer(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  pmf::MutexGuard guard(pmf::object_lock(pad));
  return pad->peer ? PMF_PAD(pmf_object_ref(pad->peer)) : nullptr;
}
