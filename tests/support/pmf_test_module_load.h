// Loading a module whose registration of one factory fails: the factory's name is taken by an
// element of the test's own first, the module's cached record is dropped, and the module file
// is loaded, so that its init function meets the failure as a real registration would. For
// tests of how a module combines the results of its registrations. The process keeps the
// changed registry: use in programs that run each case alone (CASE_PER_PROCESS).
#pragma once

#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_registry.h"

namespace pmf::test {

struct ModuleLoad {
  bool loaded = false;
  std::vector<std::string> registered;  // factories of the module afterwards, in order
};

// An element type of the test's own that holds a factory name.
inline GType name_holder_type() {
  static GType type =
      g_type_register_static_simple(PMF_TYPE_ELEMENT, "PmfTestNameHolder", sizeof(PmfElementClass),
                                    nullptr, sizeof(PmfElement), nullptr, GTypeFlags(0));
  return type;
}

// Loads the module file |file| of the module |module| with the registration of |taken| failing.
inline ModuleLoad load_module_refusing(const char *file, const char *module, const char *taken) {
  forget_plugin(module);
  EXPECT_TRUE(pmf_element_register(nullptr, taken, PMF_RANK_NONE, name_holder_type()));
  ModuleLoad result;
  {
    ExpectLog refused(G_LOG_LEVEL_WARNING, "*Cannot register the feature*");
    GError *error = nullptr;
    PmfPlugin *plugin = pmf_plugin_load_file(file, &error);
    result.loaded = plugin != nullptr;
    if (plugin)
      pmf_object_unref(plugin);
    g_clear_error(&error);
  }
  GList *features = pmf_registry_get_feature_list_by_plugin(pmf_registry_get_default(), module);
  for (GList *l = features; l; l = l->next) {
    if (PMF_IS_ELEMENT_FACTORY(l->data))
      result.registered.emplace_back(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(l->data)));
  }
  pmf_plugin_feature_list_free(features);
  return result;
}

// The same, telling only whether the module's init succeeded.
inline bool load_with_taken_name(const std::string &path, const char *name, const char *taken) {
  return load_module_refusing(path.c_str(), name, taken).loaded;
}

// Whether the factory |name| was registered by the module |module|.
inline bool registered_by(const char *name, const char *module) {
  PmfElementFactory *factory = pmf_element_factory_find(name);
  if (!factory)
    return false;
  const gchar *owner = pmf_plugin_feature_get_plugin_name(PMF_PLUGIN_FEATURE(factory));
  const bool ours = owner && std::string(owner) == module;
  pmf_object_unref(factory);
  return ours;
}

}  // namespace pmf::test
