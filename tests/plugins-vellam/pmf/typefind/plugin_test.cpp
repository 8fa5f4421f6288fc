// The module as the framework sees it: the registry lists each finder with its rank, file
// extensions and caps, and type finding through the registry gets the same answers as the
// finders do over memory.
#include <gtest/gtest.h>
#include <pmf/base/pmftypefindhelper.h>
#include <pmf/pmfregistry.h>
#include <pmf/pmftypefindfactory.h>

#include <string>

#include "tests/plugins-vellam/pmf/typefind/fixtures.h"

namespace pmf::typefind::test {
namespace {

class TypeFindModule : public ::testing::Test {
 protected:
  // Runs before each test. A fatal failure here makes GoogleTest skip the test body, so the tests
  // do not go on without the module.
  void SetUp() override {
    ObjectRef<PmfPlugin> plugin(kAdopt, pmf_plugin_load_by_name("typefindfunctions"));
    ASSERT_TRUE(plugin) << "the typefindfunctions module is not on the plug-in path";
  }
};

TEST_F(TypeFindModule, RegistersEveryFinderWithItsRankExtensionsAndCaps) {
  PmfRegistry *registry = pmf_registry_get_default();
  for (const FinderInfo &info : finders()) {
    SCOPED_TRACE(info.name);
    ObjectRef<PmfPluginFeature> feature(
        kAdopt, pmf_registry_find_feature(registry, info.name, PMF_TYPE_TYPE_FIND_FACTORY));
    // Fatal, because the checks below need the feature: a missing finder ends the loop, while a
    // wrong rank or extension lets it go on.
    ASSERT_TRUE(feature);
    PmfTypeFindFactory *factory = PMF_TYPE_FIND_FACTORY(feature.get());
    EXPECT_EQ(pmf_plugin_feature_get_rank(feature.get()), info.rank);
    EXPECT_STREQ(pmf_plugin_feature_get_plugin_name(feature.get()), "typefindfunctions");
    // Joined with bare commas, so the table's string must list the same extensions in the same
    // order and without spaces.
    GCharPtr extensions(g_strjoinv(",", pmf_type_find_factory_get_extensions(factory)));
    EXPECT_STREQ(extensions.get(), info.extensions);
    GCharPtr caps(pmf_caps_to_string(pmf_type_find_factory_get_caps(factory)));
    // Compared as parsed caps, so differences in how the text is written do not matter.
    EXPECT_TRUE(same_caps(caps.get(), info.caps)) << caps.get();
  }
}

// The expectation is what find_type() gives for the same bytes, not the caps written in the case.
TEST_F(TypeFindModule, TypeFindingThroughTheRegistryFindsEachFormat) {
  for (const Case &c : hand_built_cases()) {
    SCOPED_TRACE(c.name);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(c.data.size()));
    std::copy(c.data.begin(), c.data.end(), PMF_BUFFER_DATA(buffer));
    PmfTypeFindProbability probability{};
    CapsRef caps(kAdopt, pmf_type_find_helper_for_buffer(nullptr, buffer, &probability));
    // Released before the assertion below, which would leave the function early on failure and
    // leak the buffer.
    pmf_buffer_unref(buffer);
    ASSERT_TRUE(caps);
    GCharPtr text(pmf_caps_to_string(caps.get()));
    // The helper does not know the stream's length: compare with that case over memory.
    TypeFound expected = find_type(c.data, false);
    EXPECT_TRUE(same_caps(text.get(), expected.caps.c_str())) << text.get();
    // Equality, not a lower bound: both routes must settle on the same probability.
    EXPECT_EQ(guint{probability}, expected.probability);
  }
}

TEST_F(TypeFindModule, FileExtensionsNameTheirFormat) {
  // The capitals in "TS" check that the lookup ignores case.
  const std::pair<const gchar *, const gchar *> kExtensions[] = {{"mkv", "video/x-matroska"},
                                                                 {"TS", "video/mpegts"},
                                                                 {"flac", "audio/x-flac"},
                                                                 {"srt", "application/x-subtitle"},
                                                                 {"gif", "image/gif"}};
  for (const auto &[extension, media_type] : kExtensions) {
    CapsRef caps(kAdopt, pmf_type_find_helper_for_extension(nullptr, extension));
    ASSERT_TRUE(caps) << extension;
    // Only the media type of the first structure is compared, so further fields in the caps do not
    // count.
    EXPECT_STREQ(pmf_structure_get_name(pmf_caps_get_structure(caps.get(), 0)), media_type);
  }
}

}  // namespace
}  // namespace pmf::typefind::test
