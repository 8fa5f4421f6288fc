// The clock of a bin: the one provided by the child closest to the sources, and giving every
// child the clock the bin is to use.

#include <pmf/pmfbin_private.h>

#define PMF_CAT_DEFAULT pmf::detail::bin_debug

namespace pmf::detail {

PmfClock *bin_provide_clock(PmfElement *element) noexcept {
  PmfBin *bin = PMF_BIN_CAST(element);
  {
    MutexGuard guard(pmf::object_lock(bin));
    if (!bin->clock_dirty)
      return bin->provided_clock ? static_cast<PmfClock *>(g_object_ref(bin->provided_clock))
                                 : nullptr;
  }

  // Sinks come first in sorted order: the last provider is the one closest to the sources.
  guint32 cookie;
  ObjectRef<PmfClock> clock;
  ObjectRef<PmfElement> provider;
  for (ObjectRef<PmfElement> &child : sorted_children(bin, &cookie)) {
    if (!pmf_element_provides_clock(child.get()))
      continue;
    if (PmfClock *provided = pmf_element_provide_clock(child.get())) {
      clock.reset(provided);
      provider = child;
    }
  }
  PMF_DEBUG_OBJECT(bin, "clock provider: %s",
                   provider ? PMF_OBJECT_NAME(provider.get()) : "(none)");

  MutexGuard guard(pmf::object_lock(bin));
  pmf_object_replace(reinterpret_cast<PmfObject **>(&bin->provided_clock),
                     reinterpret_cast<PmfObject *>(clock.get()));
  pmf_object_replace(reinterpret_cast<PmfObject **>(&bin->clock_provider),
                     PMF_OBJECT(provider.get()));
  // Children added or removed meanwhile leave the choice open.
  if (bin->children_cookie == cookie)
    bin->clock_dirty = FALSE;
  return clock.release();
}

gboolean bin_set_clock(PmfElement *element, PmfClock *clock) noexcept {
  gboolean accepted = TRUE;
  for (ObjectRef<PmfElement> &child : bin_children(PMF_BIN_CAST(element), nullptr))
    accepted &= pmf_element_set_clock(child.get(), clock);
  return accepted;
}

}  // namespace pmf::detail
