// Ghost pads: creating the pair with its functions, the target, and the ghost pad's own
// default functions.

#include <pmf/pmfghostpad.h>

#include <pmf/pmfghostpad_private.h>

// Builds a ghost pad as a pair: the outer pad that others link to, and an internal proxy pad of
// the opposite direction, held as its child. The target is not stored here; it is simply the
// internal pad's peer, so setting a target means relinking that pad and reading it means asking
// for the peer. Caps and activation cross between the halves through proxy_pad_other. The pair is
// made during construction and taken apart in dispose, so each crossing first checks that the
// other half is still there.
#define PMF_CAT_DEFAULT pmf_pad_debug

G_DEFINE_TYPE(PmfGhostPad, pmf_ghost_pad, PMF_TYPE_PROXY_PAD)

namespace {

using pmf::kAdopt;
using pmf::detail::PadRef;

using pmf::detail::proxy_pad_other;

// The result can be empty once dispose has taken the pair apart, so callers test it before use.
PadRef internal_of(PmfGhostPad *gpad) {
  return proxy_pad_other(PMF_PAD(gpad));
}

// Caps set on an internal pad: an internal sink pad (of a source ghost pad) hands them to
// its ghost pad, which carries them out; an internal source pad just takes them.
gboolean internal_setcaps(PmfPad *internal, PmfCaps *caps) noexcept {
  if (PMF_PAD_IS_SRC(internal))
    return TRUE;
  PadRef ghost = proxy_pad_other(internal);
  return ghost ? pmf_pad_set_caps(ghost.get(), caps) : TRUE;
}

// Makes the internal pad, the ghost pad's child, and gives both their functions.
void constructed(GObject *object) noexcept {
  // The pair is made here and not in the instance init, because the name and direction given to
  // g_object_new are needed and are not yet set at that point.
  G_OBJECT_CLASS(pmf_ghost_pad_parent_class)->constructed(object);
  PmfPad *ghost = PMF_PAD(object);
  // A source ghost pad has a source target, which can only link into a sink, hence the opposite
  // direction.
  const PmfPadDirection internal_direction = PMF_PAD_IS_SRC(ghost) ? PMF_PAD_SINK : PMF_PAD_SRC;
  auto *internal = PMF_PAD(g_object_new(PMF_TYPE_PROXY_PAD, "name", PMF_PAD_NAME(ghost),
                                        "direction", internal_direction, nullptr));
  pmf_object_set_parent(PMF_OBJECT(internal), PMF_OBJECT(ghost));
  pmf::detail::proxy_pad_pair(PMF_PROXY_PAD(ghost), PMF_PROXY_PAD(internal));

  // The common proxy functions go in first, so that the specific ones set after them take
  // precedence.
  pmf::detail::proxy_pad_install_functions(ghost);
  pmf_pad_set_setcaps_function(ghost, pmf_ghost_pad_setcaps_default);
  pmf_pad_set_link_function(ghost, pmf_ghost_pad_link_default);
  pmf_pad_set_unlink_function(ghost, pmf_ghost_pad_unlink_default);
  pmf_pad_set_activatepush_function(ghost, pmf_ghost_pad_activate_push_default);
  pmf_pad_set_activatepull_function(ghost, pmf_ghost_pad_activate_pull_default);

  pmf::detail::proxy_pad_install_functions(internal);
  pmf_pad_set_setcaps_function(internal, internal_setcaps);
  pmf_pad_set_activatepush_function(internal, pmf_ghost_pad_internal_activate_push_default);
  pmf_pad_set_activatepull_function(internal, pmf_ghost_pad_internal_activate_pull_default);
}

// Leaves the target and takes the pair apart; the internal pad goes with its parent link.
void dispose(GObject *object) noexcept {
  PmfGhostPad *gpad = PMF_GHOST_PAD(object);
  // GObject may run dispose more than once; a later run finds no internal pad and goes straight to
  // the parent class.
  if (PadRef internal = internal_of(gpad)) {
    // Must come before the unpairing: pmf_ghost_pad_set_target finds the internal pad through the
    // pair, and without it would return FALSE and leave the target linked.
    pmf_ghost_pad_set_target(gpad, nullptr);
    pmf::detail::proxy_pad_unpair(PMF_PROXY_PAD(internal.get()));
    pmf::detail::proxy_pad_unpair(PMF_PROXY_PAD(gpad));
    pmf_object_unparent(PMF_OBJECT(internal.get()));
  }
  G_OBJECT_CLASS(pmf_ghost_pad_parent_class)->dispose(object);
}

// A ghost pad with |target| (may be NULL), or NULL when the target cannot be linked.
PmfPad *make(const gchar *name, PmfPadDirection dir, PmfPadTemplate *templ, PmfPad *target) {
  auto *gpad = PMF_GHOST_PAD(
      g_object_new(PMF_TYPE_GHOST_PAD, "name", name, "direction", dir, "template", templ, nullptr));
  if (target && !pmf_ghost_pad_set_target(gpad, target)) {
    // Sinking turns a floating reference into an owned one, so the unref that follows really
    // releases the rejected pad.
    pmf_object_unref(pmf_object_ref_sink(gpad));
    return nullptr;
  }
  return PMF_PAD(gpad);
}

}  // namespace

static void pmf_ghost_pad_class_init(PmfGhostPadClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->constructed = constructed;
  gobject_class->dispose = dispose;
}

static void pmf_ghost_pad_init(PmfGhostPad *) {}

PmfPad *pmf_ghost_pad_new(const gchar *name, PmfPad *target) {
  g_return_val_if_fail(PMF_IS_PAD(target), nullptr);
  return make(name, PMF_PAD_DIRECTION(target), nullptr, target);
}

PmfPad *pmf_ghost_pad_new_no_target(const gchar *name, PmfPadDirection dir) {
  // Other directions are refused because construction treats whatever is not a source as a sink.
  g_return_val_if_fail(dir == PMF_PAD_SRC || dir == PMF_PAD_SINK, nullptr);
  return make(name, dir, nullptr, nullptr);
}

PmfPad *pmf_ghost_pad_new_from_template(const gchar *name, PmfPad *target, PmfPadTemplate *templ) {
  g_return_val_if_fail(PMF_IS_PAD(target), nullptr);
  g_return_val_if_fail(PMF_IS_PAD_TEMPLATE(templ), nullptr);
  g_return_val_if_fail(PMF_PAD_DIRECTION(target) == PMF_PAD_TEMPLATE_DIRECTION(templ), nullptr);
  return make(name, PMF_PAD_TEMPLATE_DIRECTION(templ), templ, target);
}

PmfPad *pmf_ghost_pad_new_no_target_from_template(const gchar *name, PmfPadTemplate *templ) {
  g_return_val_if_fail(PMF_IS_PAD_TEMPLATE(templ), nullptr);
  return make(name, PMF_PAD_TEMPLATE_DIRECTION(templ), templ, nullptr);
}

PmfPad *pmf_ghost_pad_get_target(PmfGhostPad *gpad) {
  g_return_val_if_fail(PMF_IS_GHOST_PAD(gpad), nullptr);
  PadRef internal = internal_of(gpad);
  // The caller owns the returned reference; pmf_ghost_pad_set_target adopts the result of the same
  // call for that reason.
  return internal ? pmf_pad_get_peer(internal.get()) : nullptr;
}

gboolean pmf_ghost_pad_set_target(PmfGhostPad *gpad, PmfPad *newtarget) {
  g_return_val_if_fail(PMF_IS_GHOST_PAD(gpad), FALSE);
  g_return_val_if_fail(newtarget == nullptr || PMF_IS_PAD(newtarget), FALSE);
  g_return_val_if_fail(newtarget != PMF_PAD(gpad), FALSE);
  g_return_val_if_fail(
      newtarget == nullptr || PMF_PAD_DIRECTION(newtarget) == PMF_PAD_DIRECTION(gpad), FALSE);

  PadRef internal = internal_of(gpad);
  if (!internal)
    return FALSE;
  PmfPad *in = internal.get();
  // The old target is unlinked before the new one is tried, so when the new link fails the ghost
  // pad is left with no target, not with its former one.
  if (PadRef old{kAdopt, pmf_pad_get_peer(in)}) {
    // Unlinking takes the source pad first, so the argument order depends on which side the
    // internal pad is.
    if (PMF_PAD_IS_SRC(in))
      pmf_pad_unlink(in, old.get());
    else
      pmf_pad_unlink(old.get(), in);
  }
  if (!newtarget)
    return TRUE;
  // The target is the ghost pad's business: no caps or hierarchy checks.
  const PmfPadLinkReturn ret = PMF_PAD_IS_SRC(in)
                                   ? pmf_pad_link_full(in, newtarget, PMF_PAD_LINK_CHECK_NOTHING)
                                   : pmf_pad_link_full(newtarget, in, PMF_PAD_LINK_CHECK_NOTHING);
  if (PMF_PAD_LINK_FAILED(ret)) {
    PMF_CAT_INFO_OBJECT(pmf_pad_debug, gpad, "could not link to target %P: %d", newtarget, ret);
    return FALSE;
  }
  return TRUE;
}

PmfPadLinkReturn pmf_ghost_pad_link_default(PmfPad *pad, PmfPad *peer) {
  g_return_val_if_fail(PMF_IS_GHOST_PAD(pad), PMF_PAD_LINK_REFUSED);
  g_return_val_if_fail(PMF_IS_PAD(peer), PMF_PAD_LINK_REFUSED);
  // The target is linked separately on the internal pad, so an outside link is accepted whether or
  // not there is a target.
  return PMF_PAD_LINK_OK;
}

void pmf_ghost_pad_unlink_default(PmfPad *pad) {
  g_return_if_fail(PMF_IS_GHOST_PAD(pad));
}

gboolean pmf_ghost_pad_setcaps_default(PmfPad *pad, PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_GHOST_PAD(pad), FALSE);
  // Caps on a source ghost pad can arrive from inside through internal_setcaps, so they are not
  // handed back in. A sink ghost pad passes them on through the proxy default.
  if (PMF_PAD_IS_SRC(pad))
    return TRUE;
  return pmf_proxy_pad_setcaps_default(pad, caps);
}

gboolean pmf_ghost_pad_activate_push_default(PmfPad *pad, gboolean active) {
  g_return_val_if_fail(PMF_IS_GHOST_PAD(pad), FALSE);
  PadRef internal = internal_of(PMF_GHOST_PAD(pad));
  // With no internal pad, activation fails but deactivation succeeds, so a pad already taken apart
  // can still be shut down.
  return internal ? pmf_pad_activate_push(internal.get(), active) : !active;
}

gboolean pmf_ghost_pad_activate_pull_default(PmfPad *pad, gboolean active) {
  g_return_val_if_fail(PMF_IS_GHOST_PAD(pad), FALSE);
  PadRef internal = internal_of(PMF_GHOST_PAD(pad));
  return internal ? pmf_pad_activate_pull(internal.get(), active) : !active;
}

// The counterpart of pmf_ghost_pad_activate_push_default: a request that starts at the internal
// pad is carried out to the ghost pad. Each function activates the other half, so a change to one
// must keep the round trip from repeating without end.
gboolean pmf_ghost_pad_internal_activate_push_default(PmfPad *pad, gboolean active) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), FALSE);
  PadRef ghost = proxy_pad_other(pad);
  return ghost ? pmf_pad_activate_push(ghost.get(), active) : !active;
}

gboolean pmf_ghost_pad_internal_activate_pull_default(PmfPad *pad, gboolean active) {
  g_return_val_if_fail(PMF_IS_PROXY_PAD(pad), FALSE);
  PadRef ghost = proxy_pad_other(pad);
  // As in push mode, a missing ghost pad refuses activation and accepts deactivation.
  return ghost ? pmf_pad_activate_pull(ghost.get(), active) : !active;
}
