// The isomp4 module's tables: formats and their file-type headers, QuickTime languages and
// atom types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins-oskel/pmf/isomp4/qtdemuxlang.h"
#include "plugins-oskel/pmf/isomp4/qtdemuxtypes.h"
#include "plugins-oskel/pmf/isomp4/qtmuxformats.h"

namespace pmf::isomp4::test {
namespace {

// Needs at least four characters in the string, so a shorter brand is padded with spaces, as in
// "qt  ".
guint32 fourcc(const char *s) {
  return PMF_STR_FOURCC(s);
}

TEST(QtMuxFormatsTest, FlavorOfEachFormat) {
  // Only QT, 3GP and ISML have a flavor of their own; NONE and MJ2 are expected to share MP4's.
  const std::pair<PmfQTMuxFormat, AtomsTreeFlavor> cases[] = {
      {PMF_QT_MUX_FORMAT_NONE, ATOMS_TREE_FLAVOR_ISOM},
      {PMF_QT_MUX_FORMAT_QT, ATOMS_TREE_FLAVOR_MOV},
      {PMF_QT_MUX_FORMAT_MP4, ATOMS_TREE_FLAVOR_ISOM},
      {PMF_QT_MUX_FORMAT_3GP, ATOMS_TREE_FLAVOR_3GP},
      {PMF_QT_MUX_FORMAT_MJ2, ATOMS_TREE_FLAVOR_ISOM},
      {PMF_QT_MUX_FORMAT_ISML, ATOMS_TREE_FLAVOR_ISML},
  };
  for (const auto &[format, flavor] : cases)
    EXPECT_EQ(pmf_qt_mux_map_format_to_flavor(format), flavor) << format;
}

// What one header call gives back. The brands are copied out of their list, but the prefix stays a
// reference that the test has to drop.
struct Header {
  PmfBuffer *prefix = nullptr;
  guint32 major = 0, version = 0;
  std::vector<guint32> compatible;
};

// Builds a movie holding just a track list, calls the mapping and gathers its out parameters. The
// tracks come by value because the list takes non-const pointers to them; these point into this
// copy and end with the call.
Header header_of(PmfQTMuxFormat format, std::vector<AtomTRAK> traks, PmfClockTime longest,
                 gboolean faststart) {
  AtomMOOV moov = {nullptr};
  for (AtomTRAK &trak : traks)
    moov.traks = g_list_append(moov.traks, &trak);
  Header h;
  GList *compatible = nullptr;
  pmf_qt_mux_map_format_to_header(format, &h.prefix, &h.major, &h.version, &compatible, &moov,
                                  longest, faststart);
  // Each brand is stored in the node's pointer itself, not behind it, so freeing the nodes is
  // enough and there is no element to free.
  for (GList *walk = compatible; walk; walk = walk->next)
    h.compatible.push_back(GPOINTER_TO_UINT(walk->data));
  g_list_free(compatible);
  // Frees the nodes only; the tracks belong to the vector.
  g_list_free(moov.traks);
  return h;
}

// Brands by format; 3GPP's by its tracks and by fast start with the longest chunk at 1 s.
TEST(QtMuxFormatsTest, FileTypeHeaders) {
  // The first flag is set for both video tracks, the second for H.264 alone.
  const AtomTRAK h264 = {TRUE, TRUE}, h263 = {TRUE, FALSE}, audio = {FALSE, FALSE};
  const struct {
    PmfQTMuxFormat format;
    // Matters to the 3GP rows: H.264 with one audio track gives 3gp6, H.263 alone or no track at
    // all gives 3gp4, and two tracks of the same kind, audio or video, give 3gg6.
    std::vector<AtomTRAK> traks;
    // The limit is inclusive: with fast start, exactly PMF_SECOND adds 3gr6 and one nanosecond
    // more does not. Without fast start, PMF_SECOND does not add it either.
    PmfClockTime longest;
    gboolean faststart;
    const char *major;
    guint32 version;
    // Order counts, since the vectors are compared element by element: 3gr6 has to come before
    // isom and iso2.
    std::vector<const char *> compatible;
  } cases[] = {
      {PMF_QT_MUX_FORMAT_QT, {}, 0, FALSE, "qt  ", 0x20050300, {}},
      {PMF_QT_MUX_FORMAT_MP4, {}, 0, FALSE, "mp42", 0, {"mp41", "isom", "iso2"}},
      {PMF_QT_MUX_FORMAT_ISML, {}, 0, FALSE, "isml", 0, {"iso2"}},
      {PMF_QT_MUX_FORMAT_MJ2, {}, 0, FALSE, "mjp2", 0, {"isom", "iso2"}},
      {PMF_QT_MUX_FORMAT_3GP, {h264, audio}, 0, FALSE, "3gp6", 0x100, {"isom", "iso2"}},
      {PMF_QT_MUX_FORMAT_3GP, {h263}, 0, FALSE, "3gp4", 0x200, {"isom", "iso2"}},
      {PMF_QT_MUX_FORMAT_3GP, {audio, audio}, 0, FALSE, "3gg6", 0x100, {"isom", "iso2"}},
      {PMF_QT_MUX_FORMAT_3GP, {h264, h263}, 0, FALSE, "3gg6", 0x100, {"isom", "iso2"}},
      {PMF_QT_MUX_FORMAT_3GP, {}, 0, FALSE, "3gp4", 0x200, {"isom", "iso2"}},
      {PMF_QT_MUX_FORMAT_3GP, {h264}, PMF_SECOND, TRUE, "3gp6", 0x100, {"3gr6", "isom", "iso2"}},
      {PMF_QT_MUX_FORMAT_3GP, {h264}, PMF_SECOND + 1, TRUE, "3gp6", 0x100, {"isom", "iso2"}},
      {PMF_QT_MUX_FORMAT_3GP, {h264}, PMF_SECOND, FALSE, "3gp6", 0x100, {"isom", "iso2"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.major) + " " + std::to_string(c.traks.size()) + " tracks");
    Header h = header_of(c.format, c.traks, c.longest, c.faststart);
    EXPECT_EQ(h.major, fourcc(c.major));
    EXPECT_EQ(h.version, c.version);
    std::vector<guint32> want;
    for (const char *brand : c.compatible)
      want.push_back(fourcc(brand));
    EXPECT_EQ(h.compatible, want);
    if (c.format == PMF_QT_MUX_FORMAT_MJ2) {
      static const guint8 kSignature[] = {0,   0,   0,    0x0C, 'j',  'P',
                                          ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
      // Stops the test here on a null prefix, which the next check would read through.
      ASSERT_NE(h.prefix, nullptr);
      EXPECT_EQ(std::vector<guint8>(PMF_BUFFER_DATA(h.prefix),
                                    PMF_BUFFER_DATA(h.prefix) + PMF_BUFFER_SIZE(h.prefix)),
                std::vector<guint8>(std::begin(kSignature), std::end(kSignature)));
      pmf_buffer_unref(h.prefix);
    } else {
      EXPECT_EQ(h.prefix, nullptr);
    }
  }
}

// Six muxers, then the row of zeros; the 3GPP pair differ by rank and type name only.
TEST(QtMuxFormatsTest, FormatList) {
  // In the order of the format list, as both are walked with one index.
  const struct {
    const char *name;
    guint rank;
    const char *type_name;
    const char *first_video;
    const char *first_audio;
  } rows[] = {{"qtmux", 256, "PmfQTMux", "video/x-raw-rgb", "audio/x-raw-int"},
              {"mp4mux", 256, "PmfMP4Mux", "video/mpeg", "audio/mpeg"},
              {"ismlmux", 256, "PmfISMLMux", "video/mpeg", "audio/mpeg"},
              {"3gppmux", 256, "Pmf3GPPMux", "video/x-h263", "audio/AMR"},
              {"gppmux", 0, "PmfGPPMux", "video/x-h263", "audio/AMR"},
              {"mj2mux", 256, "PmfMJ2Mux", "image/x-j2c", "audio/x-raw-int"}};
  // Declared outside the loop because the checks after it use the index where the walk stopped.
  size_t i = 0;
  for (; pmf_qt_mux_format_list[i].name; i++) {
    PmfQTMuxFormatProp &row = pmf_qt_mux_format_list[i];
    // Keeps a longer list from reading past the expected rows; a format added to the list needs a
    // row here too.
    ASSERT_LT(i, G_N_ELEMENTS(rows));
    EXPECT_STREQ(row.name, rows[i].name);
    EXPECT_EQ(row.rank, rows[i].rank);
    EXPECT_STREQ(row.type_name, rows[i].type_name);
    PmfCaps *video = pmf_static_caps_get(&row.video_sink_caps);
    PmfCaps *audio = pmf_static_caps_get(&row.audio_sink_caps);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_STREQ(pmf_structure_get_name(pmf_caps_get_structure(video, 0)), rows[i].first_video);
    EXPECT_STREQ(pmf_structure_get_name(pmf_caps_get_structure(audio, 0)), rows[i].first_audio);
    // Every video structure but JPEG's has the frame rate range.
    for (guint s = 0; s < pmf_caps_get_size(video); s++) {
      const PmfStructure *structure = pmf_caps_get_structure(video, s);
      EXPECT_TRUE(pmf_structure_has_field(structure, "width"));
      // Compares two truth values, so it fails both when JPEG has a frame rate and when another
      // structure lacks one.
      EXPECT_EQ(pmf_structure_has_field(structure, "framerate"),
                g_strcmp0(pmf_structure_get_name(structure), "image/jpeg") != 0);
    }
    pmf_caps_unref(video);
    pmf_caps_unref(audio);
  }
  // Catches a list that ends early, the case the check inside the loop cannot see. The index is
  // then 6, that of the closing row.
  EXPECT_EQ(i, G_N_ELEMENTS(rows));
  EXPECT_EQ(pmf_qt_mux_format_list[i].format, PMF_QT_MUX_FORMAT_NONE);
  EXPECT_EQ(pmf_qt_mux_format_list[i].rank, 0u);
}

TEST(QtDemuxLangTest, CodesToIso) {
  // Picks the edges of the known ranges: 94 is a language and 95 is not, 127 is not and 128 is,
  // 138 is and 139 is not.
  const std::pair<guint16, const char *> cases[] = {
      {0, "eng"},   {1, "fre"},   {33, "zho"},  {94, "epo"},  {95, "und"},  {100, "und"},
      {127, "und"}, {128, "cym"}, {138, "jav"}, {139, "und"}, {200, "und"}, {0x7ff, "und"}};
  for (const auto &[code, iso] : cases) {
    // Filled with letters and no terminator, so the string comparison holds only if the call
    // writes the closing zero as well as the three letters.
    gchar id[4] = {'x', 'x', 'x', 'x'};
    qtdemux_lang_map_qt_code_to_iso(id, code);
    EXPECT_STREQ(id, iso) << code;
  }
}

// 128 known types and the "unknown" row; containers and dumps as the demuxer walks them.
TEST(QtDemuxTypesTest, Lookup) {
  // Fatal, because rows 127 and 128 are addressed directly below.
  ASSERT_EQ(qt_n_node_types, 129u);
  const QtNodeType *moov = qtdemux_type_get(fourcc("moov"));
  EXPECT_STREQ(moov->name, "movie");
  EXPECT_EQ(moov->flags, QT_FLAG_CONTAINER);
  EXPECT_EQ(moov->dump, nullptr);
  const QtNodeType *stsz = qtdemux_type_get(fourcc("stsz"));
  EXPECT_EQ(stsz->flags, QT_FLAG_NONE);
  ASSERT_NE(stsz->dump, nullptr);
  const guint8 table[] = {0, 0, 0, 0, 0, 0, 0, 3};
  EXPECT_TRUE(stsz->dump(table, sizeof table, 2));
  // The same bytes announced as 6 instead of 8 are refused, so the dump has to go by the size it
  // is given.
  EXPECT_FALSE(stsz->dump(table, 6, 2));
  EXPECT_EQ(qtdemux_type_get(PMF_MAKE_FOURCC(0xa9, 'n', 'a', 'm'))->flags, QT_FLAG_CONTAINER);
  EXPECT_EQ(qtdemux_type_get(fourcc("----"))->flags, QT_FLAG_CONTAINER);
  EXPECT_EQ(qtdemux_type_get(fourcc("data"))->flags, QT_FLAG_NONE);
  EXPECT_NE(qtdemux_type_get(fourcc("mdat"))->dump, nullptr);
  // Compares addresses, which pins this type to the last known row, just before the "unknown" one.
  EXPECT_EQ(qtdemux_type_get(fourcc("owma")), &qt_node_types[127]);
  // A type not in the table yields the closing row instead of null, so its fields can be read
  // without a check.
  const QtNodeType *unknown = qtdemux_type_get(fourcc("abcd"));
  EXPECT_EQ(unknown, &qt_node_types[128]);
  EXPECT_STREQ(unknown->name, "unknown");
  EXPECT_EQ(unknown->fourcc, 0u);
  guint containers = 0;
  for (guint i = 0; i < qt_n_node_types; i++)
    containers += qt_node_types[i].flags == QT_FLAG_CONTAINER;
  // 25 structural containers, the 42 metadata items from ©nam to ©too, "----" and ©gen.
  EXPECT_EQ(containers, 25u + 42u + 2u);
}

}  // namespace
}  // namespace pmf::isomp4::test
