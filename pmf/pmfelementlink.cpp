// Linking and unlinking elements: by pad name, by finding pads that fit, through request
// pads, and through ghost pads when the elements sit in different bins.

#include <pmf/pmfelement.h>

#include <pmf/pmfelement_private.h>

#include <pmf/cxx/ref.h>

#include <cstdarg>

namespace {

using PadRef = pmf::ObjectRef<PmfPad>;

// A pad of |element| named |name|: an existing pad, else a new request pad (|*requested|
// tells which, so that a failed link can give it back).
PadRef pad_by_name(PmfElement *element, const gchar *name, bool *requested) {
  *requested = false;
  PadRef pad(pmf::kAdopt, pmf_element_get_static_pad(element, name));
  if (!pad) {
    pad.reset(pmf_element_get_request_pad(element, name));
    *requested = static_cast<bool>(pad);
  }
  return pad;
}

void give_back(PmfElement *element, PmfPad *pad, bool requested) {
  if (requested)
    pmf_element_release_request_pad(element, pad);
}

// Whether |pad| can be linked now with |direction| as its own: free, and that way round.
bool is_free(PmfPad *pad, PmfPadDirection direction) {
  return PMF_PAD_DIRECTION(pad) == direction && !pmf_pad_is_linked(pad);
}

// Links |pad| and |other|, whichever is the source pad.
bool link_either_way(PmfPad *pad, PmfPad *other) {
  return PMF_PAD_IS_SRC(pad) ? pmf::detail::link_maybe_ghosting(pad, other)
                             : pmf::detail::link_maybe_ghosting(other, pad);
}

// A new pad of |element| from a request template whose caps fit those of |pad|, for
// linking to it (transfer full), or NULL.
PadRef request_compatible_pad(PmfElement *element, PmfPad *pad) {
  PmfPadDirection wanted = PMF_PAD_IS_SRC(pad) ? PMF_PAD_SINK : PMF_PAD_SRC;
  PmfCaps *pad_caps = pmf_pad_get_caps_reffed(pad);
  PadRef requested;
  GList *templates = pmf_element_class_get_pad_template_list(PMF_ELEMENT_GET_CLASS(element));
  for (GList *l = templates; l && !requested; l = l->next) {
    auto *templ = static_cast<PmfPadTemplate *>(l->data);
    if (templ->direction == wanted && templ->presence == PMF_PAD_REQUEST &&
        pmf_caps_can_intersect(pad_caps, pmf_pad_template_get_caps(templ)))
      requested.reset(pmf_element_get_request_pad(element, templ->name_template));
  }
  pmf_caps_unref(pad_caps);
  return requested;
}

// Links |pad| to a free pad of |element| that takes it, else to a new request pad of
// |element| (given back when the link fails).
bool link_to_element(PmfPad *pad, PmfElement *element) {
  PmfPadDirection wanted = PMF_PAD_IS_SRC(pad) ? PMF_PAD_SINK : PMF_PAD_SRC;
  for (PadRef &candidate : pmf::detail::element_pads(element, wanted))
    if (!pmf_pad_is_linked(candidate.get()) && link_either_way(pad, candidate.get()))
      return true;
  PadRef requested = request_compatible_pad(element, pad);
  if (!requested)
    return false;
  if (link_either_way(pad, requested.get()))
    return true;
  pmf_element_release_request_pad(element, requested.get());
  return false;
}

// Links some free pad of |element| in |direction| to a pad of |other|.
bool link_any_pad(PmfElement *element, PmfPadDirection direction, PmfElement *other) {
  for (PadRef &pad : pmf::detail::element_pads(element, direction))
    if (is_free(pad.get(), direction) && link_to_element(pad.get(), other))
      return true;
  return false;
}

// Pairs a source request template of |src| with a sink request template of |dest| whose
// caps always fit, and links two new pads made from them.
bool link_request_pads(PmfElement *src, PmfElement *dest) {
  GList *src_templates = pmf_element_class_get_pad_template_list(PMF_ELEMENT_GET_CLASS(src));
  GList *dest_templates = pmf_element_class_get_pad_template_list(PMF_ELEMENT_GET_CLASS(dest));
  for (GList *s = src_templates; s; s = s->next) {
    auto *src_templ = static_cast<PmfPadTemplate *>(s->data);
    if (src_templ->presence != PMF_PAD_REQUEST || src_templ->direction != PMF_PAD_SRC)
      continue;
    for (GList *d = dest_templates; d; d = d->next) {
      auto *dest_templ = static_cast<PmfPadTemplate *>(d->data);
      if (dest_templ->presence != PMF_PAD_REQUEST || dest_templ->direction != PMF_PAD_SINK)
        continue;
      if (!pmf_caps_is_always_compatible(pmf_pad_template_get_caps(src_templ),
                                         pmf_pad_template_get_caps(dest_templ)))
        continue;
      PadRef srcpad(pmf::kAdopt, pmf_element_get_request_pad(src, src_templ->name_template));
      PadRef destpad(pmf::kAdopt, pmf_element_get_request_pad(dest, dest_templ->name_template));
      if (srcpad && destpad && pmf::detail::link_maybe_ghosting(srcpad.get(), destpad.get()))
        return true;
      if (srcpad)
        pmf_element_release_request_pad(src, srcpad.get());
      if (destpad)
        pmf_element_release_request_pad(dest, destpad.get());
    }
  }
  return false;
}

// Links two named pads; request pads made for the purpose are given back on failure.
bool link_named_pads(PmfElement *src, const gchar *srcpadname, PmfElement *dest,
                     const gchar *destpadname) {
  bool src_requested, dest_requested;
  PadRef srcpad = pad_by_name(src, srcpadname, &src_requested);
  if (!srcpad)
    return false;
  PadRef destpad = pad_by_name(dest, destpadname, &dest_requested);
  bool linked = destpad && is_free(srcpad.get(), PMF_PAD_SRC) &&
                is_free(destpad.get(), PMF_PAD_SINK) &&
                pmf::detail::link_maybe_ghosting(srcpad.get(), destpad.get());
  if (!linked) {
    give_back(src, srcpad.get(), src_requested);
    if (destpad)
      give_back(dest, destpad.get(), dest_requested);
  }
  return linked;
}

// Links the pad of |element| named |padname| to whichever pad of |other| takes it.
bool link_one_named_pad(PmfElement *element, const gchar *padname, PmfPadDirection direction,
                        PmfElement *other) {
  bool requested;
  PadRef pad = pad_by_name(element, padname, &requested);
  if (!pad)
    return false;
  bool linked = is_free(pad.get(), direction) && link_to_element(pad.get(), other);
  if (!linked)
    give_back(element, pad.get(), requested);
  return linked;
}

}  // namespace

gboolean pmf_element_link_pads(PmfElement *src, const gchar *srcpadname, PmfElement *dest,
                               const gchar *destpadname) {
  g_return_val_if_fail(PMF_IS_ELEMENT(src), FALSE);
  g_return_val_if_fail(PMF_IS_ELEMENT(dest), FALSE);

  if (srcpadname && destpadname)
    return link_named_pads(src, srcpadname, dest, destpadname);
  if (srcpadname)
    return link_one_named_pad(src, srcpadname, PMF_PAD_SRC, dest);
  if (destpadname)
    return link_one_named_pad(dest, destpadname, PMF_PAD_SINK, src);
  return link_any_pad(src, PMF_PAD_SRC, dest) || link_any_pad(dest, PMF_PAD_SINK, src) ||
         link_request_pads(src, dest);
}

gboolean pmf_element_link(PmfElement *src, PmfElement *dest) {
  return pmf_element_link_pads(src, nullptr, dest, nullptr);
}

gboolean pmf_element_link_filtered(PmfElement *src, PmfElement *dest, PmfCaps *filter) {
  return pmf_element_link_pads_filtered(src, nullptr, dest, nullptr, filter);
}

gboolean pmf_element_link_many(PmfElement *element_1, PmfElement *element_2, ...) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element_1), FALSE);
  g_return_val_if_fail(PMF_IS_ELEMENT(element_2), FALSE);

  va_list args;
  va_start(args, element_2);
  gboolean linked = TRUE;
  for (PmfElement *src = element_1, *dest = element_2; dest;
       src = dest, dest = va_arg(args, PmfElement *)) {
    if (!pmf_element_link(src, dest)) {
      linked = FALSE;
      break;
    }
  }
  va_end(args);
  return linked;
}

void pmf_element_unlink(PmfElement *src, PmfElement *dest) {
  g_return_if_fail(PMF_IS_ELEMENT(src));
  g_return_if_fail(PMF_IS_ELEMENT(dest));

  for (PadRef &pad : pmf::detail::element_pads(src, PMF_PAD_SRC)) {
    PadRef peer(pmf::kAdopt, pmf_pad_get_peer(pad.get()));
    if (!peer)
      continue;
    pmf::ObjectRef<PmfElement> peer_element(pmf::kAdopt, pmf_pad_get_parent_element(peer.get()));
    if (peer_element.get() == dest)
      pmf_pad_unlink(pad.get(), peer.get());
  }
}

void pmf_element_unlink_many(PmfElement *element_1, PmfElement *element_2, ...) {
  g_return_if_fail(PMF_IS_ELEMENT(element_1));
  g_return_if_fail(PMF_IS_ELEMENT(element_2));

  va_list args;
  va_start(args, element_2);
  for (PmfElement *src = element_1, *dest = element_2; dest;
       src = dest, dest = va_arg(args, PmfElement *))
    pmf_element_unlink(src, dest);
  va_end(args);
}

void pmf_element_unlink_pads(PmfElement *src, const gchar *srcpadname, PmfElement *dest,
                             const gchar *destpadname) {
  g_return_if_fail(PMF_IS_ELEMENT(src));
  g_return_if_fail(srcpadname != nullptr);
  g_return_if_fail(PMF_IS_ELEMENT(dest));
  g_return_if_fail(destpadname != nullptr);

  PadRef srcpad(pmf::kAdopt, pmf_element_get_static_pad(src, srcpadname));
  PadRef destpad(pmf::kAdopt, pmf_element_get_static_pad(dest, destpadname));
  if (srcpad && destpad)
    pmf_pad_unlink(srcpad.get(), destpad.get());
}
