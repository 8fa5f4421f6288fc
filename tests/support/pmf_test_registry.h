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

// Takes the factory |name| out of the default registry while alive, so that making an element
// of it fails as with a missing module; puts it back when it goes.
class WithoutFactory {
 public:
  explicit WithoutFactory(const char *name) {
    // Its module loaded first, so that loading it later does not bring the factory back.
    PmfPluginFeature *cached = pmf_registry_lookup_feature(pmf_registry_get_default(), name);
    if (!cached)
      return;
    feature_ = pmf_plugin_feature_load(cached);
    pmf_object_unref(cached);
    if (feature_)
      pmf_registry_remove_feature(pmf_registry_get_default(), feature_);
  }
  ~WithoutFactory() {
    if (feature_) {
      pmf_registry_add_feature(pmf_registry_get_default(), feature_);
      pmf_object_unref(feature_);
    }
  }
  WithoutFactory(const WithoutFactory &) = delete;
  WithoutFactory &operator=(const WithoutFactory &) = delete;

  // Whether the factory was there to take out.
  bool taken() const { return feature_ != nullptr; }

 private:
  PmfPluginFeature *feature_ = nullptr;
};

}  // namespace pmf::test
