// Internal links: the pads of the same element that what passes a pad flows on to, and
// walking them for the default event, query and caps functions.

#include <pmf/pmfelement.h>
#include <pmf/pmfpad.h>

#include <pmf/pmfpad_private.h>

#include <algorithm>
#include <vector>

#define PMF_CAT_DEFAULT pmf_pad_debug

PmfIterator *pmf_pad_iterate_internal_links(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  PmfPadIterIntLinkFunction func = pad->iterintlinkfunc;
  return func ? func(pad) : nullptr;
}

PmfIterator *pmf_pad_iterate_internal_links_default(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  // Only a pad of an element has internal links: the element's pads of the other direction.
  pmf::ObjectRef<PmfObject> parent(pmf::kAdopt, pmf_object_get_parent(PMF_OBJECT(pad)));
  if (!parent || !PMF_IS_ELEMENT(parent.get()))
    return nullptr;
  auto *element = reinterpret_cast<PmfElement *>(parent.get());
  GList **pads = PMF_PAD_IS_SRC(pad) ? &element->sinkpads : &element->srcpads;
  pmf::MutexGuard guard(pmf::object_lock(element));
  return pmf_iterator_new_list(PMF_TYPE_PAD, PMF_OBJECT_GET_LOCK(element), &element->pads_cookie,
                               pads, G_OBJECT(element), nullptr);
}

namespace pmf::detail {

gboolean pad_forward(PmfPad *pad, gboolean (*func)(PmfPad *internal, gpointer data), gpointer data,
                     bool *found) {
  if (found)
    *found = false;
  PmfIterator *it = pmf_pad_iterate_internal_links(pad);
  if (!it)
    return FALSE;

  // Pads already called, so that a walk started again after a change of the pads calls
  // each pad once.
  std::vector<PadRef> called;
  gboolean done = FALSE;
  bool walking = true;
  while (walking && !done) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK: {
        PadRef internal(kAdopt, PMF_PAD(item));
        const bool seen = std::any_of(called.begin(), called.end(),
                                      [&](const PadRef &p) { return p.get() == internal.get(); });
        if (seen)
          break;
        if (found)
          *found = true;
        done = func(internal.get(), data);
        called.push_back(std::move(internal));
        break;
      }
      case PMF_ITERATOR_RESYNC:
        pmf_iterator_resync(it);
        break;
      case PMF_ITERATOR_ERROR:
        PMF_CAT_WARNING_OBJECT(pmf_pad_debug, pad, "could not walk the internal links");
        walking = false;
        break;
      case PMF_ITERATOR_DONE:
        walking = false;
        break;
    }
  }
  pmf_iterator_free(it);
  return done;
}

}  // namespace pmf::detail
