// Type finders and index kinds of a module: listed from the registry with what they recognise
// and describe, their module loaded only when one is used.

#include "tests/support/pmf_test_log.h"

#include <pmf/base/pmftypefindhelper.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using PluginRef = pmf::ObjectRef<PmfPlugin>;

// The module's plug-in, as the registry knows it.
PluginRef test_plugin() {
  // The ref is empty when the registry does not know the module, so the tests assert it before
  // use.
  return PluginRef(pmf::kAdopt,
                   pmf_registry_find_plugin(pmf_registry_get_default(), "testfeatures"));
}

std::string caps_text(PmfCaps *caps) {
  // Null caps come out as an empty string, so a lookup that found nothing shows as a failed
  // comparison.
  pmf::GCharPtr text(caps ? pmf_caps_to_string(caps) : nullptr);
  return text ? text.get() : "";
}

TEST(RegisteredFeaturesTest, ATypeFinderIsListedAndLoadsItsModuleWhenRun) {
  PluginRef plugin = test_plugin();
  ASSERT_TRUE(plugin);
  // If the module were loaded already, the last check of this test would prove nothing about the
  // finder loading it.
  ASSERT_FALSE(pmf_plugin_is_loaded(plugin.get()));

  pmf::ObjectRef<PmfPluginFeature> feature(
      pmf::kAdopt, pmf_registry_find_feature(pmf_registry_get_default(), "test-module-finder",
                                             PMF_TYPE_TYPE_FIND_FACTORY));
  ASSERT_TRUE(feature);
  auto *factory = PMF_TYPE_FIND_FACTORY(feature.get());
  gchar **extensions = pmf_type_find_factory_get_extensions(factory);
  ASSERT_NE(extensions, nullptr);
  EXPECT_STREQ(extensions[0], "tmod");
  // A null entry ends the list, right after the one extension that plugin_init gives.
  EXPECT_EQ(extensions[1], nullptr);
  EXPECT_EQ(caps_text(pmf_type_find_factory_get_caps(factory)), "application/x-test-module");
  EXPECT_EQ(pmf_plugin_feature_get_rank(feature.get()), PMF_RANK_PRIMARY);

  // Looking up by extension needs only what the registry knows.
  pmf::CapsRef by_extension(pmf::kAdopt, pmf_type_find_helper_for_extension(nullptr, "TMOD"));
  // The module registered "tmod" and the lookup asked for "TMOD", so the match must ignore case.
  EXPECT_EQ(caps_text(by_extension.get()), "application/x-test-module");
  EXPECT_FALSE(pmf_plugin_is_loaded(plugin.get()));

  // The finder peeks at the first four of these eight bytes; "data" is filler.
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, pmf_buffer_new_and_alloc(8));
  std::memcpy(PMF_BUFFER_DATA(buffer.get()), "TMODdata", 8);
  // Starts at the other end of the scale, so the check for the maximum shows that the helper wrote
  // a value.
  PmfTypeFindProbability probability = PMF_TYPE_FIND_MINIMUM;
  pmf::CapsRef found(pmf::kAdopt,
                     pmf_type_find_helper_for_buffer(nullptr, buffer.get(), &probability));
  // The version field is not in the registered caps. It comes from the finder's suggestion, which
  // shows that the module's own function ran.
  EXPECT_EQ(caps_text(found.get()), "application/x-test-module, version=(int)2");
  EXPECT_EQ(probability, PMF_TYPE_FIND_MAXIMUM);
  EXPECT_TRUE(pmf_plugin_is_loaded(plugin.get()));
}

TEST(RegisteredFeaturesTest, AnIndexKindIsListedAndLoadsItsModuleWhenMade) {
  PluginRef plugin = test_plugin();
  ASSERT_TRUE(plugin);
  // Needs a process in which nothing has used the module yet; the finder test above ends with it
  // loaded.
  ASSERT_FALSE(pmf_plugin_is_loaded(plugin.get()));

  pmf::ObjectRef<PmfIndexFactory> factory(pmf::kAdopt, pmf_index_factory_find("test-module-index"));
  ASSERT_TRUE(factory);
  EXPECT_STREQ(pmf_index_factory_get_longdesc(factory.get()), "An index for tests");
  EXPECT_FALSE(pmf_plugin_is_loaded(plugin.get()));

  // The new index comes with a floating reference; sinking it gives a full one for the ref to
  // adopt.
  pmf::ObjectRef<PmfIndex> index(
      pmf::kAdopt, PMF_INDEX(pmf_object_ref_sink(pmf_index_factory_create(factory.get()))));
  ASSERT_TRUE(index);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(index.get()), "TestModuleIndex");
  EXPECT_TRUE(pmf_plugin_is_loaded(plugin.get()));
}

}  // namespace
