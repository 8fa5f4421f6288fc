// The ogg module through the registry: its factories and ranks, and the module loading even
// when a registration function fails (a case per process: the module stays loaded).
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include "tests/support/pmf_test_log.h"

namespace pmf::ogg::test {
namespace {

TEST(OggModuleTest, FactoriesAndRanks) {
  const std::pair<const char *, guint> factories[] = {
      {"oggdemux", 256},     {"oggmux", 256}, {"ogmaudioparse", 256}, {"ogmvideoparse", 256},
      {"ogmtextparse", 256}, {"oggparse", 0}, {"oggaviparse", 256}};
  for (const auto &[name, rank] : factories) {
    PmfElementFactory *factory = pmf_element_factory_find(name);
    ASSERT_NE(factory, nullptr) << name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), rank) << name;
    pmf_object_unref(factory);
  }
}

// With the Ogg parser's type name taken by a type that is no element, its registration fails;
// the module loads all the same and the rest register.
TEST(OggModuleTest, LoadsWhenARegistrationFails) {
  g_type_register_static_simple(G_TYPE_OBJECT, "PmfOggParse", sizeof(GObjectClass), nullptr,
                                sizeof(GObject), nullptr, GTypeFlags(0));
  PmfPlugin *plugin = nullptr;
  {
    pmf::test::ExpectLog refused(G_LOG_LEVEL_CRITICAL);
    // GLib also warns that the name is taken and that the type gets no private area.
    pmf::test::ExpectLog no_private(G_LOG_LEVEL_WARNING);
    plugin = pmf_plugin_load_by_name("ogg");
  }
  ASSERT_NE(plugin, nullptr);
  pmf_object_unref(plugin);
  EXPECT_NE(g_type_from_name("PmfOggAviParse"), 0u);
  PmfElement *mux = pmf_element_factory_make("oggmux", nullptr);
  ASSERT_NE(mux, nullptr);
  pmf_object_unref(pmf_object_ref_sink(mux));
}

}  // namespace
}  // namespace pmf::ogg::test
