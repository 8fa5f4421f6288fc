// PmfBaseTransform negotiation: what each pad can carry through the subclass's caps
// transformation, choosing and fixating the output caps for the input caps, and the sizes of
// buffers on both sides.

#include <pmf/base/pmfbasetransform_private.h>

#include <pmf/base/pmfbaseclass_private.h>

#define PMF_CAT_DEFAULT pmf_base_transform_debug

using pmf::CapsRef;
using pmf::kAdopt;
using pmf::kNewRef;

namespace {

PmfPad *other_pad(PmfBaseTransform *trans, PmfPad *pad) {
  return pad == trans->sinkpad ? trans->srcpad : trans->sinkpad;
}

PmfCaps *template_caps(PmfPad *pad) {
  return const_cast<PmfCaps *>(pmf_pad_get_pad_template_caps(pad));
}

// The output caps for the fixed input |caps|: the transformed caps, narrowed to what the
// source pad's peer takes, the same caps when the peer takes those (passthrough), then
// fixated by the subclass and by default. NULL when there are none.
PmfCaps *find_output_caps(PmfBaseTransform *trans, PmfCaps *caps) {
  CapsRef othercaps(kAdopt, pmf::base::transform::transform_caps(trans, PMF_PAD_SINK, caps));
  if (!othercaps || pmf_caps_is_empty(othercaps.get())) {
    PMF_DEBUG_OBJECT(trans, "%P cannot be transformed", caps);
    return nullptr;
  }
  pmf::ObjectRef<PmfPad> peer(kAdopt, pmf_pad_get_peer(trans->srcpad));
  bool peer_checked = false;

  // Unchanged caps are the first choice where the transformation allows them.
  if (pmf_caps_can_intersect(othercaps.get(), caps) &&
      (!peer || pmf_pad_accept_caps(peer.get(), caps))) {
    othercaps = CapsRef(kNewRef, caps);
    peer_checked = true;
  }

  if (!pmf_caps_is_fixed(othercaps.get())) {
    if (peer) {
      CapsRef peercaps(kAdopt, pmf_pad_get_caps(peer.get()));
      othercaps.reset(pmf_caps_intersect(othercaps.get(), peercaps.get()));
      if (pmf_caps_is_empty(othercaps.get())) {
        PMF_DEBUG_OBJECT(trans, "downstream takes none of the caps %P transforms to", caps);
        return nullptr;
      }
    }
    othercaps.reset(pmf_caps_make_writable(othercaps.release()));
    pmf_caps_truncate(othercaps.get());
    if (PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans); klass->fixate_caps)
      klass->fixate_caps(trans, PMF_PAD_SINK, caps, othercaps.get());
    pmf_pad_fixate_caps(trans->srcpad, othercaps.get());
    if (!pmf_caps_is_fixed(othercaps.get()))
      pmf::detail::fixate_remaining_fields(othercaps.get());
    if (!pmf_caps_is_fixed(othercaps.get())) {
      PMF_DEBUG_OBJECT(trans, "could not fixate %P", othercaps.get());
      return nullptr;
    }
  }
  if (peer && !peer_checked && !pmf_pad_accept_caps(peer.get(), othercaps.get())) {
    PMF_DEBUG_OBJECT(trans, "downstream refuses %P", othercaps.get());
    return nullptr;
  }
  return othercaps.release();
}

// The unit size of |caps|, asked of the subclass once per negotiated caps.
bool unit_size(PmfBaseTransform *trans, PmfCaps *caps, guint *size) {
  {
    pmf::MutexGuard guard(pmf::object_lock(trans));
    const PmfBaseTransformPrivate::Locked &units = trans->priv->locked.get(trans);
    for (int i = 0; i < 2; ++i) {
      if (units.unit_caps[i] && pmf_caps_is_equal(units.unit_caps[i].get(), caps)) {
        *size = units.unit_size[i];
        return true;
      }
    }
  }

  if (!PMF_BASE_TRANSFORM_GET_CLASS(trans)->get_unit_size(trans, caps, size)) {
    PMF_DEBUG_OBJECT(trans, "no unit size for %P", caps);
    return false;
  }
  pmf::MutexGuard guard(pmf::object_lock(trans));
  PmfBaseTransformPrivate::Locked &units = trans->priv->locked.get(trans);
  const int slot = units.unit_caps[0] ? 1 : 0;
  units.unit_caps[slot] = CapsRef(kNewRef, caps);
  units.unit_size[slot] = *size;
  return true;
}

}  // namespace

namespace pmf::base::transform {

PmfCaps *transform_caps(PmfBaseTransform *trans, PmfPadDirection direction, PmfCaps *caps) {
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans);
  if (!klass->transform_caps)
    return pmf_caps_ref(caps);
  if (pmf_caps_is_any(caps))
    return klass->transform_caps(trans, direction, caps);
  // One structure at a time, so that the subclass sees simple caps; the results keep the
  // order of the input's structures.
  PmfCaps *result = pmf_caps_new_empty();
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    CapsRef one(kAdopt, pmf_caps_new_empty());
    pmf_caps_append_structure(one.get(), pmf_structure_copy(pmf_caps_get_structure(caps, i)));
    PmfCaps *transformed = klass->transform_caps(trans, direction, one.get());
    if (transformed)
      pmf_caps_merge(result, transformed);
  }
  PMF_LOG_OBJECT(trans, "%P transformed to %P", caps, result);
  return result;
}

bool transform_size(PmfBaseTransform *trans, PmfPadDirection direction, PmfCaps *caps, guint size,
                    PmfCaps *othercaps, guint *othersize) {
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans);
  if (klass->transform_size)
    return klass->transform_size(trans, direction, caps, size, othercaps, othersize);
  if (!klass->get_unit_size) {
    *othersize = size;
    return true;
  }
  guint unit = 0, other_unit = 0;
  if (!unit_size(trans, caps, &unit) || !unit_size(trans, othercaps, &other_unit))
    return false;
  if (unit == 0 || size % unit != 0) {
    PMF_WARNING_OBJECT(trans, "size %u is not a multiple of the unit size %u", size, unit);
    return false;
  }
  const guint64 result = static_cast<guint64>(size / unit) * other_unit;
  if (result > G_MAXUINT) {
    PMF_WARNING_OBJECT(trans, "output of %u bytes would be too large", size);
    return false;
  }
  *othersize = static_cast<guint>(result);
  return true;
}

bool configure_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) {
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans);
  clear_unit_sizes(trans);
  const bool same = pmf_caps_is_equal(incaps, outcaps);
  // Equal caps work in place when the subclass can; a subclass that prefers copying says
  // so again in its set_caps.
  pmf_base_transform_set_in_place(trans, klass->transform_ip && same);
  if (klass->passthrough_on_same_caps)
    pmf_base_transform_set_passthrough(trans, same);
  const bool ok = !klass->set_caps || klass->set_caps(trans, incaps, outcaps);
  trans->priv->negotiated = ok;
  PMF_DEBUG_OBJECT(trans, "caps %P to %P %s", incaps, outcaps, ok ? "configured" : "refused");
  return ok;
}

void clear_unit_sizes(PmfBaseTransform *trans) {
  pmf::MutexGuard guard(pmf::object_lock(trans));
  for (CapsRef &caps : trans->priv->locked.get(trans).unit_caps)
    caps.reset();
}

PmfCaps *getcaps(PmfPad *pad) noexcept {
  PmfBaseTransform *trans = of_pad(pad);
  PmfPad *other = other_pad(trans, pad);
  CapsRef peercaps(kAdopt, pmf_pad_peer_get_caps(other));
  if (!peercaps)
    return pmf_caps_copy(template_caps(pad));
  // What the other side's peer can do, as far as the other pad carries it, transformed
  // to this side.
  CapsRef usable(kAdopt, pmf_caps_intersect(peercaps.get(), template_caps(other)));
  CapsRef transformed(kAdopt, transform_caps(trans, PMF_PAD_DIRECTION(other), usable.get()));
  return pmf_caps_intersect(transformed.get(), template_caps(pad));
}

gboolean default_accept_caps(PmfBaseTransform *trans, PmfPadDirection direction,
                             PmfCaps *caps) noexcept {
  PmfPad *pad = direction == PMF_PAD_SINK ? trans->sinkpad : trans->srcpad;
  CapsRef allowed(kAdopt, pmf_pad_get_caps(pad));
  const gboolean ok = allowed && pmf_caps_can_intersect(allowed.get(), caps);
  if (!ok)
    PMF_DEBUG_OBJECT(trans, "%P is not one of %P", caps, allowed.get());
  return ok;
}

gboolean acceptcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseTransform *trans = of_pad(pad);
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans);
  if (!klass->accept_caps)
    return TRUE;
  return klass->accept_caps(trans, PMF_PAD_DIRECTION(pad), caps);
}

gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseTransform *trans = of_pad(pad);
  CapsRef outcaps(kAdopt, find_output_caps(trans, caps));
  if (!outcaps) {
    trans->priv->negotiated = false;
    return FALSE;
  }
  if (!configure_caps(trans, caps, outcaps.get()))
    return FALSE;
  if (!pmf_pad_set_caps(trans->srcpad, outcaps.get())) {
    trans->priv->negotiated = false;
    return FALSE;
  }
  return TRUE;
}

}  // namespace pmf::base::transform
