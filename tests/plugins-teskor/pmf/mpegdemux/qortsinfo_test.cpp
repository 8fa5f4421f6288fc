// The programme-table info objects: properties, arrays of streams and descriptors, read-only
// properties and type checks.
#include <gtest/gtest.h>

#include "plugins-teskor/pmf/mpegdemux/qortspatinfo.h"
#include "plugins-teskor/pmf/mpegdemux/qortspmtinfo.h"
#include "tests/support/pmf_test_log.h"

// GValueArray, which the stream, language and descriptor properties use, is deprecated in GLib.
// The matching END at the bottom restores the warnings.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace pmf::mpegdemux::test {
namespace {

// A failed read leaves 0, so the tests expect only nonzero values to tell a missing property from
// a real one.
guint uint_property(gpointer object, const char *name) {
  guint v = 0;
  g_object_get(object, name, &v, nullptr);
  return v;
}

TEST(PatInfo, PropertiesAreReadOnly) {
  MpegTsPatInfo *pat = mpegts_pat_info_new(3, 0x1000);
  EXPECT_EQ(uint_property(pat, "program-number"), 3u);
  EXPECT_EQ(uint_property(pat, "pid"), 0x1000u);
  // GObject warns and ignores a write to a read-only property, so the pid is read again to prove
  // it kept its value.
  PMF_EXPECT_WARNING(g_object_set(pat, "pid", 5u, nullptr));
  EXPECT_EQ(uint_property(pat, "pid"), 0x1000u);
  g_object_unref(pat);
}

TEST(PmtInfo, StreamsAndDescriptors) {
  MpegTsPmtInfo *pmt = mpegts_pmt_info_new(1, 0x100, 7);
  MpegTsPmtStreamInfo *video = mpegts_pmt_stream_info_new(0x100, 0x02);
  MpegTsPmtStreamInfo *audio = mpegts_pmt_stream_info_new(0x101, 0x81);
  mpegts_pmt_stream_info_add_language(audio, g_strdup("eng"));
  // Byte 1 counts the four bytes after it, including the final zero. That zero is why the
  // descriptor is passed with an explicit size and later compared by length and memcmp, not as a C
  // string.
  const gchar descriptor[6] = {0x0A, 0x04, 'e', 'n', 'g', 0};
  mpegts_pmt_stream_info_add_descriptor(audio, descriptor, 6);
  mpegts_pmt_info_add_stream(pmt, video);
  mpegts_pmt_info_add_stream(pmt, audio);
  mpegts_pmt_info_add_descriptor(pmt, descriptor, 6);
  // Adding the same bytes twice must give two entries, as duplicates are not merged.
  mpegts_pmt_info_add_descriptor(pmt, descriptor, 6);

  EXPECT_EQ(uint_property(pmt, "program-number"), 1u);
  EXPECT_EQ(uint_property(pmt, "pcr-pid"), 0x100u);
  EXPECT_EQ(uint_property(pmt, "version-number"), 7u);
  GValueArray *streams = nullptr;
  g_object_get(pmt, "stream-info", &streams, nullptr);
  ASSERT_EQ(streams->n_values, 2u);
  // g_value_get_object returns a borrowed pointer, so streams is freed only after the last use of
  // second.
  GObject *second = G_OBJECT(g_value_get_object(g_value_array_get_nth(streams, 1)));
  EXPECT_EQ(uint_property(second, "pid"), 0x101u);
  EXPECT_EQ(uint_property(second, "stream-type"), 0x81u);
  GValueArray *languages = nullptr;
  g_object_get(second, "languages", &languages, nullptr);
  ASSERT_EQ(languages->n_values, 1u);
  EXPECT_STREQ(g_value_get_string(g_value_array_get_nth(languages, 0)), "eng");
  g_value_array_free(languages);
  g_value_array_free(streams);

  GValueArray *descriptors = nullptr;
  g_object_get(pmt, "descriptors", &descriptors, nullptr);
  ASSERT_EQ(descriptors->n_values, 2u);
  for (guint i = 0; i < 2; i++) {
    auto *s = static_cast<GString *>(g_value_get_boxed(g_value_array_get_nth(descriptors, i)));
    EXPECT_EQ(s->len, 6u);
    EXPECT_EQ(memcmp(s->str, descriptor, 6), 0);
  }
  g_value_array_free(descriptors);
  g_object_unref(pmt);
}

TEST(PmtInfo, PropertyIdsAndWrongObjects) {
  guint n = 0;
  GParamSpec **specs =
      g_object_class_list_properties(G_OBJECT_CLASS(g_type_class_ref(MPEGTS_TYPE_PMT_INFO)), &n);
  // Must stop the test on a mismatch, because the loop below indexes the five-entry names array up
  // to n.
  ASSERT_EQ(n, 5u);
  // Listed by id.
  const char *names[] = {"program-number", "version-number", "pcr-pid", "descriptors",
                         "stream-info"};
  for (guint i = 0; i < n; i++) {
    EXPECT_STREQ(specs[i]->name, names[i]);
  }
  // Only the array belongs to the caller; the specs stay with the class.
  g_free(specs);
  MpegTsPatInfo *pat = mpegts_pat_info_new(1, 2);
  // reinterpret_cast skips GObject's checked cast, so the critical has to come from the called
  // function's own type check. The test still owns pat and unrefs it afterwards.
  PMF_EXPECT_CRITICAL(
      mpegts_pmt_info_add_descriptor(reinterpret_cast<MpegTsPmtInfo *>(pat), "x", 1));
  g_object_unref(pat);
}

}  // namespace
}  // namespace pmf::mpegdemux::test

G_GNUC_END_IGNORE_DEPRECATIONS
