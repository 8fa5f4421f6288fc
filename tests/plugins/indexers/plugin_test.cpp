// The coreindexers module: both index kinds registered, and the module's descriptor. (The
// rule that both are tried even when the first fails is the table's: tests/pmf/cxx.)

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

namespace {

TEST(CoreIndexersTest, TheModuleRegistersBothIndexKinds) {
  GError *error = nullptr;
  pmf::ObjectRef<PmfPlugin> plugin(pmf::kAdopt,
                                   pmf_plugin_load_file(PMF_TEST_CORE_INDEXERS_MODULE, &error));
  ASSERT_TRUE(plugin) << (error ? error->message : "");
  EXPECT_STREQ(pmf_plugin_get_name(plugin.get()), "coreindexers");
  EXPECT_STREQ(pmf_plugin_get_description(plugin.get()), "Plumora core indexers");
  EXPECT_STREQ(pmf_plugin_get_version(plugin.get()), "0.10.35.1");
  EXPECT_STREQ(pmf_plugin_get_license(plugin.get()), "LGPL");
  EXPECT_STREQ(pmf_plugin_get_source(plugin.get()), "plumora");
  EXPECT_STREQ(pmf_plugin_get_package(plugin.get()), "Plumora");
  EXPECT_STREQ(pmf_plugin_get_release_date_string(plugin.get()), "2012-01-13T18:59Z");
  for (const char *name : {"memindex", "fileindex"}) {
    pmf::ObjectRef<PmfIndexFactory> factory(pmf::kAdopt, pmf_index_factory_find(name));
    ASSERT_TRUE(factory) << name;
    EXPECT_STREQ(pmf_plugin_feature_get_plugin_name(PMF_PLUGIN_FEATURE(factory.get())),
                 "coreindexers");
  }
}

}  // namespace
