// Caps declared as strings in static data, parsed on first use.

#include <pmf/pmfcaps.h>

PmfCaps *pmf_static_caps_get(PmfStaticCaps *static_caps) {
  g_return_val_if_fail(static_caps != nullptr, nullptr);
  g_return_val_if_fail(static_caps->string != nullptr, nullptr);
  // The parsed caps stay referenced from the static data for the life of the process.
  if (g_once_init_enter(&static_caps->caps)) {
    PmfCaps *caps = pmf_caps_from_string(static_caps->string);
    if (!caps) {
      g_critical("Could not convert static caps \"%s\"", static_caps->string);
      caps = pmf_caps_new_empty();
    }
    g_once_init_leave(&static_caps->caps, caps);
  }
  return pmf_caps_ref(static_caps->caps);
}
