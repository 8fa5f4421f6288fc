// The coreindexers module: both index kinds registered, both tried even when the first
// fails, and the module's descriptor.

#include "plugins/indexers/indexer_registration.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Registration functions standing in for the two indexers, recording their calls.
std::vector<std::string> calls;
PmfPlugin *called_with = nullptr;

gboolean mem_ok(PmfPlugin *plugin) {
  calls.emplace_back("mem");
  called_with = plugin;
  return TRUE;
}
gboolean mem_fails(PmfPlugin *plugin) {
  return !mem_ok(plugin);
}
gboolean file_ok(PmfPlugin *) {
  calls.emplace_back("file");
  return TRUE;
}
gboolean file_fails(PmfPlugin *plugin) {
  return !file_ok(plugin);
}

struct InitCase {
  pmf::indexers::IndexerInit mem;
  pmf::indexers::IndexerInit file;
  gboolean result;
};

TEST(CoreIndexersTest, RunsBothRegistrationsAndSucceedsOnlyWhenBothDo) {
  const InitCase cases[] = {
      {mem_ok, file_ok, TRUE},
      {mem_fails, file_ok, FALSE},
      {mem_ok, file_fails, FALSE},
      {mem_fails, file_fails, FALSE},
  };
  auto *plugin = reinterpret_cast<PmfPlugin *>(&calls);  // passed on, never used
  for (const InitCase &c : cases) {
    calls.clear();
    EXPECT_EQ(pmf::indexers::register_indexers(plugin, c.mem, c.file), c.result);
    EXPECT_EQ(calls, (std::vector<std::string>{"mem", "file"}));
    EXPECT_EQ(called_with, plugin);
  }
}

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
