// Filtered links: a "capsfilter" element put between the two elements in their bin lets
// only the filter's caps through.

#include <pmf/pmfbin.h>
#include <pmf/pmfelement.h>
#include <pmf/pmfelementfactory.h>

#include <pmf/cxx/ref.h>

namespace {

// Adds a new "capsfilter" passing |filter| to |bin|, in the state the bin is in or going
// to, so that its pads are ready before data can reach them when the bin runs already (a
// link made from "pad-added"). Transfer none: the bin owns it. NULL on failure.
PmfElement *add_capsfilter(PmfBin *bin, PmfCaps *filter) {
  PmfElement *capsfilter = pmf_element_factory_make("capsfilter", nullptr);
  if (!capsfilter) {
    g_warning("Cannot link through a filter in %s: no \"capsfilter\" element is available",
              PMF_OBJECT_NAME(bin));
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

gboolean pmf_element_link_pads_filtered(PmfElement *src, const gchar *srcpadname, PmfElement *dest,
                                        const gchar *destpadname, PmfCaps *filter) {
  g_return_val_if_fail(PMF_IS_ELEMENT(src), FALSE);
  g_return_val_if_fail(PMF_IS_ELEMENT(dest), FALSE);
  g_return_val_if_fail(filter == nullptr || PMF_IS_CAPS(filter), FALSE);

  if (!filter)
    return pmf_element_link_pads(src, srcpadname, dest, destpadname);

  pmf::ObjectRef<PmfObject> parent(pmf::kAdopt, pmf_object_get_parent(PMF_OBJECT(src)));
  if (!parent || !PMF_IS_BIN(parent.get())) {
    g_critical("Cannot link %s to %s through a filter: %s is in no bin", PMF_OBJECT_NAME(src),
               PMF_OBJECT_NAME(dest), PMF_OBJECT_NAME(src));
    return FALSE;
  }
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
