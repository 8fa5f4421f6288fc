// A module's init run again with one of its registrations made to fail: the factory name is
// taken first for another element type, so that the module's own registration of it is refused.
// For tests of how a module combines the results of its registrations. Each such load belongs
// in a process of its own (CASE_PER_PROCESS): the module's types and the taken name stay.
// Loading a module whose registration of one factory fails: the factory's name is taken by
// an element of the test's own first, the module's cached record is dropped, and the module
// file is loaded, so that its init function meets the failure as a real registration would.
// The process keeps the changed registry: use in programs that run each case alone.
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

// Loads the module file |file| of the module |module| with the registration of |taken| failing.
inline ModuleLoad load_module_refusing(const char *file, const char *module, const char *taken) {
  forget_plugin(module);
  EXPECT_TRUE(pmf_element_register(nullptr, taken, PMF_RANK_NONE, PMF_TYPE_BIN));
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
// An element type of the test's own that holds a factory name.
inline GType name_holder_type() {
  static GType type =
      g_type_register_static_simple(PMF_TYPE_ELEMENT, "PmfTestNameHolder", sizeof(PmfElementClass),
                                    nullptr, sizeof(PmfElement), nullptr, GTypeFlags(0));
  return type;
}

// Loads the module file |path| (module |name|) with the factory |taken| already registered by
// the application; whether the module's init succeeded.
inline bool load_with_taken_name(const std::string &path, const char *name, const char *taken) {
  forget_plugin(name);
  EXPECT_TRUE(pmf_element_register(nullptr, taken, PMF_RANK_NONE, name_holder_type()));
  GError *error = nullptr;
  PmfPlugin *plugin = nullptr;
  PMF_EXPECT_WARNING(plugin = pmf_plugin_load_file(path.c_str(), &error));
  if (error)
    g_error_free(error);
  if (!plugin)
    return false;
  pmf_object_unref(plugin);
  return true;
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
