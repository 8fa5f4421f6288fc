// The isomp4 module through the registry: factories, ranks, templates and tags; an unbuilt
// muxer's details and pads; a failing first registration stopping the module.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>

#include "tests/support/pmf_test_log.h"

namespace pmf::isomp4::test {
namespace {

guint rank_of(const char *name) {
  PmfElementFactory *factory = pmf_element_factory_find(name);
  if (factory == nullptr)
    return G_MAXUINT;
  const guint rank = pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory));
  pmf_object_unref(factory);
  return rank;
}

TEST(Isomp4ModuleTest, FactoriesAndRanks) {
  const std::pair<const char *, guint> factories[] = {
      {"qtdemux", 256}, {"rtpxqtdepay", 64}, {"qtmux", 256},  {"mp4mux", 256},     {"ismlmux", 256},
      {"3gppmux", 256}, {"gppmux", 0},       {"mj2mux", 256}, {"qtmoovrecover", 0}};
  for (const auto &[name, rank] : factories)
    EXPECT_EQ(rank_of(name), rank) << name;
}

// A muxer offers its format's caps on "src" and request pads, and starts.
TEST(Isomp4ModuleTest, MuxerDetailsAndPads) {
  PmfElement *mux = pmf_element_factory_make("3gppmux", nullptr);
  ASSERT_NE(mux, nullptr);
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(mux);
  EXPECT_STREQ(klass->details.longname, "3GPP Muxer");
  PmfPadTemplate *video = pmf_element_class_get_pad_template(klass, "video_%d");
  PmfPadTemplate *audio = pmf_element_class_get_pad_template(klass, "audio_%d");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(PMF_PAD_TEMPLATE_PRESENCE(video), PMF_PAD_REQUEST);
  gchar *caps = pmf_caps_to_string(PMF_PAD_TEMPLATE_CAPS(audio));
  EXPECT_EQ(std::string(caps).rfind("audio/AMR, rate=(int)8000", 0), 0u) << caps;
  g_free(caps);
  PmfPad *src = pmf_element_get_static_pad(mux, "src");
  ASSERT_NE(src, nullptr);
  caps = pmf_caps_to_string(pmf_pad_get_pad_template_caps(src));
  EXPECT_STREQ(caps, "video/quicktime, variant=(string)3gpp");
  g_free(caps);
  pmf_object_unref(src);
  EXPECT_EQ(pmf_element_set_state(mux, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  pmf_element_set_state(mux, PMF_STATE_NULL);
  pmf_object_unref(mux);
}

TEST(Isomp4ModuleTest, Tags) {
  PmfPlugin *plugin = pmf_plugin_load_by_name("isomp4");
  ASSERT_NE(plugin, nullptr);
  pmf_object_unref(plugin);
  EXPECT_EQ(pmf_tag_get_type("private-qt-tag"), PMF_TYPE_BUFFER);
  EXPECT_STREQ(pmf_tag_get_nick("private-qt-tag"), "QT atom");
  EXPECT_EQ(pmf_tag_get_type("classification"), G_TYPE_STRING);
  EXPECT_STREQ(pmf_tag_get_description("classification"), "content classification");
  // Merging keeps the first value.
  PmfTagList *list = pmf_tag_list_new();
  pmf_tag_list_add(list, PMF_TAG_MERGE_APPEND, "classification", "first", NULL);
  pmf_tag_list_add(list, PMF_TAG_MERGE_APPEND, "classification", "second", NULL);
  gchar *value = nullptr;
  EXPECT_TRUE(pmf_tag_list_get_string(list, "classification", &value));
  EXPECT_STREQ(value, "first");
  g_free(value);
  pmf_tag_list_free(list);
}

// With the demuxer's type name taken by another type, "qtdemux" fails to register and the
// module stops there: no muxer type is made.
TEST(Isomp4ModuleTest, FailingDemuxerStopsTheModule) {
  g_type_register_static_simple(PMF_TYPE_ELEMENT, "PmfQTDemux", sizeof(PmfElementClass), nullptr,
                                sizeof(PmfElement), nullptr, GTypeFlags(0));
  {
    pmf::test::ExpectLog taken(GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    EXPECT_EQ(pmf_plugin_load_by_name("isomp4"), nullptr);
  }
  EXPECT_EQ(g_type_from_name("PmfQTMux"), 0u);
  EXPECT_EQ(g_type_from_name("PmfMJ2Mux"), 0u);
}

}  // namespace
}  // namespace pmf::isomp4::test
