// The MXF essence registries, the metadata quarks and the essence handlers over memory (a
// case per process: the registries hold what each case registers).
#include <gtest/gtest.h>

#include "plugins-teskor/pmf/mxf/mxfessence.h"
#include "plugins-teskor/pmf/mxf/mxfessencehandlers.h"
#include "plugins-teskor/pmf/mxf/mxfquark.h"

namespace pmf::mxf::test {
namespace {

// Labels built here differ only in the byte at index 13, which is what the handlers are told apart
// by.
MXFUL generic_container(guint8 mapping) {
  return MXFUL{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0d, 0x01, 0x03, 0x01, 0x02,
                mapping, 0x01, 0x00}};
}

// These stubs ignore the track, so which handler is found depends on registration order alone.
gboolean takes_all(const MXFMetadataTimelineTrack *) {
  return TRUE;
}
gboolean takes_none(const MXFMetadataTimelineTrack *) {
  return FALSE;
}
// Fills the handler's second slot; the search test does not call it.
PmfCaps *no_caps(const MXFMetadataTimelineTrack *, PmfTagList **) {
  return nullptr;
}

// Of two handlers that take a track, the one registered first is found.
TEST(MxfEssenceTest, EarliestAcceptingHandler) {
  // The registry hands back the very address it was given, so handlers must live as long as it
  // does; hence static.
  static const MXFEssenceElementHandler first = {takes_all, no_caps};
  static const MXFEssenceElementHandler refuses = {takes_none, no_caps};
  static const MXFEssenceElementHandler second = {takes_all, no_caps};
  const MXFMetadataTimelineTrack track = {nullptr, 0};
  // Expects an empty registry, which holds only if no other case has registered anything in this
  // process.
  EXPECT_EQ(mxf_essence_element_handler_find(&track), nullptr);
  // The refusing handler goes in first, so the search must pass over it to reach |first|.
  mxf_essence_element_handler_register(&refuses);
  EXPECT_EQ(mxf_essence_element_handler_find(&track), nullptr);
  mxf_essence_element_handler_register(&first);
  mxf_essence_element_handler_register(&second);
  EXPECT_EQ(mxf_essence_element_handler_find(&track), &first);
}

// Listing twice adds one terminator; a writer registered afterwards comes last, still ended
// by NULL; a template no writer has finds none; of two writers with one template, the newest.
TEST(MxfEssenceTest, WriterTemplates) {
  // With no writers the result is NULL, not a list holding just a terminator.
  EXPECT_EQ(mxf_essence_element_writer_get_pad_templates(), nullptr);
  PmfPadTemplate *a =
      pmf_pad_template_new("a_%d", PMF_PAD_SINK, PMF_PAD_REQUEST, pmf_caps_new_any());
  PmfPadTemplate *b =
      pmf_pad_template_new("b_%d", PMF_PAD_SINK, PMF_PAD_REQUEST, pmf_caps_new_any());
  PmfPadTemplate *other =
      pmf_pad_template_new("c_%d", PMF_PAD_SINK, PMF_PAD_REQUEST, pmf_caps_new_any());
  // Zeroed writers with only the template set are enough, since listing and lookup are what is
  // tested. They are static because the registry returns their addresses.
  static MXFEssenceElementWriter wa = {}, wb = {}, wa2 = {};
  wa.pad_template = a;
  wb.pad_template = b;
  wa2.pad_template = a;
  mxf_essence_element_writer_register(&wa);
  const PmfPadTemplate **list = mxf_essence_element_writer_get_pad_templates();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], nullptr);
  // A second listing without a registration in between must give the same entries and not a second
  // terminator.
  list = mxf_essence_element_writer_get_pad_templates();
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], nullptr);
  mxf_essence_element_writer_register(&wb);
  // The list is fetched again after registering instead of reusing the old pointer, which may no
  // longer be valid once the registry grows.
  list = mxf_essence_element_writer_get_pad_templates();
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
  EXPECT_EQ(list[2], nullptr);
  EXPECT_EQ(mxf_essence_element_writer_find(b), &wb);
  EXPECT_EQ(mxf_essence_element_writer_find(other), nullptr);
  // |wa2| shares its template with |wa| and wins as the later one, the opposite of the handlers,
  // where the earliest is found.
  mxf_essence_element_writer_register(&wa2);
  EXPECT_EQ(mxf_essence_element_writer_find(a), &wa2);
  // Sinking turns a floating reference into an owned one, which is then dropped. This comes last
  // because the writers still point at the templates.
  for (PmfPadTemplate *t : {a, b, other})
    pmf_object_unref(pmf_object_ref_sink(t));
}

TEST(MxfEssenceTest, Quarks) {
  // Must run before MXF_QUARK is used, as it sets up the quarks that the names are read from.
  mxf_quark_initialize();
  // The exact count is pinned, so adding or removing a quark means changing this number too; the
  // names below would show entries that have shifted against their strings.
  EXPECT_EQ(MXF_QUARK_MAX, 168);
  EXPECT_STREQ(g_quark_to_string(MXF_QUARK(INSTANCE_UID)), "instance-uid");
  EXPECT_STREQ(g_quark_to_string(MXF_QUARK(COMPANY_NAME)), "company-name");
  EXPECT_STREQ(g_quark_to_string(MXF_QUARK(VIDEO_LINE_MAP_0)), "video-line-map-0");
  EXPECT_STREQ(g_quark_to_string(MXF_QUARK(PROFILE_AND_LEVEL)), "profile-and-level");
}

// The module's handlers, registered in the module's order: each track goes to its essence's.
TEST(MxfEssenceTest, HandlersByEssenceContainer) {
  // Order matters here: the earliest handler that accepts a track is found, so one that accepted
  // too much would take tracks from those after it.
  mxf_aes_bwf_init();
  mxf_alaw_init();
  mxf_d10_init();
  mxf_dv_dif_init();
  mxf_jpeg2000_init();
  mxf_mpeg_init();
  mxf_up_init();
  mxf_vc3_init();
  const std::pair<guint8, const char *> cases[] = {
      {0x06, "audio/x-raw-int"}, {0x0a, "audio/x-alaw"}, {0x01, "video/mpeg"},
      {0x02, "video/x-dv"},      {0x0c, "image/x-jpc"},  {0x10, "video/mpeg"},
      {0x05, "video/x-raw-yuv"}, {0x11, "video/x-dnxhd"}};
  for (const auto &[mapping, media] : cases) {
    // The first label belongs to no handler, as the end of the test confirms, so a handler must
    // look beyond it to the second.
    const MXFUL labels[] = {generic_container(0x7f), generic_container(mapping)};
    const MXFMetadataTimelineTrack track = {labels, 2};
    const MXFEssenceElementHandler *handler = mxf_essence_element_handler_find(&track);
    ASSERT_NE(handler, nullptr) << int(mapping);
    PmfTagList *tags = nullptr;
    // The caller owns both results and frees them below; |tags| starts as NULL, so the check after
    // it shows that the handler created a list.
    PmfCaps *caps = handler->create_caps(&track, &tags);
    EXPECT_STREQ(pmf_structure_get_name(pmf_caps_get_structure(caps, 0)), media);
    EXPECT_NE(tags, nullptr);
    pmf_caps_unref(caps);
    pmf_tag_list_free(tags);
  }
  // The unclaimed label alone finds no handler, even with the whole set registered.
  const MXFUL unknown[] = {generic_container(0x7f)};
  const MXFMetadataTimelineTrack track = {unknown, 1};
  EXPECT_EQ(mxf_essence_element_handler_find(&track), nullptr);
}

}  // namespace
}  // namespace pmf::mxf::test
