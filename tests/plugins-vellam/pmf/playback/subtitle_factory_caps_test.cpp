// pmf_subtitle_overlay_create_factory_caps without the playback module: the subtitle formats
// the registry's renderers and parsers take, kept for the process and rebuilt once the
// registry changes.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include "plugins-vellam/pmf/playback/pmfsubtitleoverlay.h"

namespace pmf::playback::test {
namespace {

bool takes(const PmfCaps *all, const char *text) {
  CapsRef offered(kAdopt, pmf_caps_from_string(text));
  return pmf_caps_can_intersect(all, offered.get());
}

TEST(SubtitleFactoryCaps, UnionOfUsableFactoriesRebuiltOnRegistryChange) {
  // The module's init creates the category; here the test does.
  if (!pmf_subtitle_overlay_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_subtitle_overlay_debug, "subtitleoverlay", 0, "Subtitle Overlay");
  CapsRef first(kAdopt, pmf_subtitle_overlay_create_factory_caps());
  EXPECT_TRUE(takes(first.get(), "text/x-pango-markup"));     // textoverlay
  EXPECT_TRUE(takes(first.get(), "application/x-subtitle"));  // subparse
  EXPECT_FALSE(takes(first.get(), "video/x-raw-yuv"));
  CapsRef again(kAdopt, pmf_subtitle_overlay_create_factory_caps());
  EXPECT_EQ(first.get(), again.get()) << "kept while the registry stays the same";

  PmfRegistry *registry = pmf_registry_get_default();
  PmfPluginFeature *parser = pmf_registry_lookup_feature(registry, "subparse");
  ASSERT_NE(parser, nullptr);
  pmf_registry_remove_feature(registry, parser);
  CapsRef without(kAdopt, pmf_subtitle_overlay_create_factory_caps());
  EXPECT_FALSE(takes(without.get(), "application/x-subtitle"));
  EXPECT_TRUE(takes(without.get(), "text/x-pango-markup"));
  EXPECT_TRUE(pmf_registry_add_feature(registry, parser));
  pmf_object_unref(parser);
  CapsRef back(kAdopt, pmf_subtitle_overlay_create_factory_caps());
  EXPECT_TRUE(takes(back.get(), "application/x-subtitle"));
}

}  // namespace
}  // namespace pmf::playback::test
