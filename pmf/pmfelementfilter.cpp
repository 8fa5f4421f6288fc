// Filtered links: a "capsfilter" element put between the two elements in their bin lets
// only the filter's caps through.

#include "pmf/pmfbin.h"
#include "pmf/pmfelement.h"
#include "pmf/pmfelementfactory.h"

#include "pmf/cxx/ref.h"

namespace {

// Adds a new "capsfilter" passing |filter| to |bin|, in the state the bin is in or going
// to (transfer none: the bin owns it), or NULL.
PmfElement *add_capsfilter(PmfBin *bin, PmfCaps *filter) {
  PmfElement *capsfilter = pmf_element_factory_make("capsfilter", nullptr);
  if (!capsfilter) {
    PMF_WARNING_OBJECT(bin, "cannot link through a filter: no \"capsfilter\" element");
    return nullptr;
  }
  g_object_set(capsfilter, "caps", filter, nullptr);
  if (!pmf_bin_add(bin, capsfilter)) {
    pmf_object_unref(capsfilter);
    return nullptr;
  }
  PmfState state = PMF_STATE_NULL;
  PmfState pending = PMF_STATE_VOID_PENDING;
  pmf_element_get_state(PMF_ELEMENT(bin), &state, &pending, 0);
  pmf_element_set_state(capsfilter, pending != PMF_STATE_VOID_PENDING ? pending : state);
  return capsfilter;
}

}  // namespace

gboolean pmf_element_link_pads_filtered(PmfElement *src, const gchar *srcpadname,
                                        PmfElement *dest, const gchar *destpadname,
                                        PmfCaps *filter) {
  g_return_val_if_fail(PMF_IS_ELEMENT(src), FALSE);
  g_return_val_if_fail(PMF_IS_ELEMENT(dest), FALSE);
  g_return_val_if_fail(filter == nullptr || PMF_IS_CAPS(filter), FALSE);

  if (!filter)
    return pmf_element_link_pads(src, srcpadname, dest, destpadname);

  pmf::ObjectRef<PmfObject> parent(pmf::kAdopt, pmf_object_get_parent(PMF_OBJECT(src)));
  g_return_val_if_fail(parent && PMF_IS_BIN(parent.get()), FALSE);
  auto *bin = PMF_BIN(parent.get());
  PmfElement *capsfilter = add_capsfilter(bin, filter);
  if (!capsfilter)
    return FALSE;
  if (pmf_element_link_pads(src, srcpadname, capsfilter, "sink") &&
      pmf_element_link_pads(capsfilter, "src", dest, destpadname))
    return TRUE;
  pmf_element_set_state(capsfilter, PMF_STATE_NULL);
  pmf_bin_remove(bin, capsfilter);
  return FALSE;
}
