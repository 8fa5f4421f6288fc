// The mxf module through the registry: factories, ranks and the tags it registers.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

namespace pmf::mxf::test {
namespace {

TEST(MxfModuleTest, FactoriesAndTags) {
  // Finding a factory hands over a reference, which the loop drops once the rank is read.
  for (const char *name : {"mxfdemux", "mxfmux"}) {
    PmfElementFactory *factory = pmf_element_factory_find(name);
    ASSERT_NE(factory, nullptr) << name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), 256u);
    pmf_object_unref(factory);
  }
  // The plugin is loaded by name before its tags are looked up. Its reference is dropped before
  // those checks, so the tag registrations have to outlast it.
  PmfPlugin *plugin = pmf_plugin_load_by_name("mxf");
  ASSERT_NE(plugin, nullptr);
  pmf_object_unref(plugin);
  EXPECT_EQ(pmf_tag_get_type("mxf-umid"), G_TYPE_STRING);
  EXPECT_STREQ(pmf_tag_get_description("mxf-umid"), "Unique Material Identifier");
  EXPECT_EQ(pmf_tag_get_type("mxf-structure"), PMF_TYPE_STRUCTURE);
  EXPECT_STREQ(pmf_tag_get_nick("mxf-descriptive-metadata-framework"), "DM Framework");
  EXPECT_TRUE(pmf_tag_get_flag("mxf-structure") == PMF_TAG_FLAG_META);
}

}  // namespace
}  // namespace pmf::mxf::test
