// The process-wide inter surface.

#include "plugins-teskor/pmf/inter/pmfintersurface.h"

namespace {

PmfInterSurface *surface = nullptr;

}  // namespace

void pmf_inter_surface_init(void) {
  static gsize made = 0;
  if (!g_once_init_enter(&made))
    return;
  auto *created = new PmfInterSurface;
  {
    pmf::MutexGuard guard(&created->mutex);
    created->audio_adapter = pmf_adapter_new();
  }
  // Never freed: elements of any pipeline use it until the process ends.
  g_atomic_pointer_set(&surface, created);
  g_once_init_leave(&made, 1);
}

PmfInterSurface *pmf_inter_surface_get(void) {
  return static_cast<PmfInterSurface *>(g_atomic_pointer_get(&surface));
}
