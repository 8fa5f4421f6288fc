// The registry as tests that register features themselves need it.
#pragma once

#include <pmf/pmf.h>

namespace pmf::test {

// Drops the module |name| that the registry found on the plug-in path (the build tree's
// modules are always there), with its features, so that a test can register features of the
// same names from its own copy of their types without loading the module beside them.
inline void forget_plugin(const gchar *name) {
  PmfRegistry *registry = pmf_registry_get_default();
  if (PmfPlugin *plugin = pmf_registry_find_plugin(registry, name)) {
    pmf_registry_remove_plugin(registry, plugin);
    pmf_object_unref(plugin);
  }
}

}  // namespace pmf::test
