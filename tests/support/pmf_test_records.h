// Checks of what a module's descriptor and an element factory say, for modules of any licence.
#pragma once

#include <gtest/gtest.h>
#include <pmf/pmf.h>

namespace pmf::test {

struct ModuleDescriptor {
  const char *name;
  const char *description;
  const char *license;
};

// The module |record.name| is registered with that description and licence.
inline void expect_module_descriptor(const ModuleDescriptor &record) {
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), record.name);
  ASSERT_NE(plugin, nullptr) << record.name;
  EXPECT_STREQ(pmf_plugin_get_description(plugin), record.description);
  EXPECT_STREQ(pmf_plugin_get_license(plugin), record.license);
  pmf_object_unref(plugin);
}

struct FactoryDetails {
  const char *name;
  guint rank;
  const char *module;
  const char *longname;
  const char *klass;
  const char *description;
};

// The factory |details.name| is registered by its module with that rank and those details.
inline void expect_factory_details(const FactoryDetails &details) {
  PmfElementFactory *factory = pmf_element_factory_find(details.name);
  ASSERT_NE(factory, nullptr) << details.name;
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), details.rank);
  EXPECT_STREQ(pmf_plugin_feature_get_plugin_name(PMF_PLUGIN_FEATURE(factory)), details.module);
  EXPECT_STREQ(pmf_element_factory_get_longname(factory), details.longname);
  EXPECT_STREQ(pmf_element_factory_get_klass(factory), details.klass);
  EXPECT_STREQ(pmf_element_factory_get_description(factory), details.description);
  pmf_object_unref(factory);
}

}  // namespace pmf::test
