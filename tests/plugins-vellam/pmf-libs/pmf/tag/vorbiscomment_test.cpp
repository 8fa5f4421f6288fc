// Vorbis comment records: the bytes written for a tag list, the tags read from records that
// encoders write, round trips of every mapped tag, and records that are cut short or foreign.
#include <pmf/tag/musicbrainz.h>
#include <pmf/tag/vorbiscomment.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<guint8>;

// Checks Vorbis comment records in both directions: tag lists written to bytes and records read
// into tags. The helpers assemble records by hand, so the writer and the reader are each held
// against bytes the library did not produce, and the round trip then joins the two. The
// identification bytes are supplied by the caller for writing and reading alike and may be left
// out. Lists, buffers, dates and vendor strings that the library hands out are released by the
// tests.
constexpr guint8 kVorbisId[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};

// Puts the lowest byte first, as the format requires: 9 becomes 09 00 00 00. The cast keeps the
// low eight bits of each shifted value.
void append_le32(Bytes *out, guint32 v) {
  for (int shift = 0; shift < 32; shift += 8)
    out->push_back(static_cast<guint8>(v >> shift));
}

// The length counts bytes, not characters, and no NUL follows the text. In UTF-8 "TITLE=Ünïcode"
// has 13 characters but a length of 15, since two letters take two bytes each.
void append_text(Bytes *out, const std::string &text) {
  append_le32(out, static_cast<guint32>(text.size()));
  out->insert(out->end(), text.begin(), text.end());
}

// A record as encoders write it: identification, vendor, fields, framing byte.
Bytes record(const Bytes &id, const std::string &vendor, const std::vector<std::string> &fields) {
  Bytes out = id;
  append_text(&out, vendor);
  append_le32(&out, static_cast<guint32>(fields.size()));
  for (const std::string &f : fields)
    append_text(&out, f);
  out.push_back(1);
  return out;
}

Bytes vorbis_id() {
  return Bytes(kVorbisId, kVorbisId + sizeof kVorbisId);
}

// Copies the contents and gives up the caller's reference, so a freshly written buffer can be
// passed in directly but must not be used afterwards.
Bytes bytes_of(PmfBuffer *buffer) {
  Bytes out(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);
  return out;
}

std::string string_tag(const PmfTagList *list, const gchar *tag, guint index = 0) {
  const gchar *s = nullptr;
  // A missing tag becomes a visible marker, because building a std::string from a null pointer is
  // undefined. The peeked text is copied into the result and not freed.
  return pmf_tag_list_peek_string_index(list, tag, index, &s) ? s : "<none>";
}

TEST(VorbisCommentWrite, LaysOutIdentificationVendorFieldsAndFramingByte) {
  // The values travel as variable arguments: the number must be unsigned to match its tag, and the
  // closing nullptr ends the list.
  PmfTagList *list =
      pmf_tag_list_new_full(PMF_TAG_TITLE, "Ünïcode", PMF_TAG_TRACK_NUMBER, 7u, nullptr);
  const Bytes written = bytes_of(
      pmf_tag_list_to_vorbiscomment_buffer(list, kVorbisId, sizeof kVorbisId, "my vendor"));
  // Comparing whole vectors makes the field order, each length, the count and the framing byte all
  // matter.
  EXPECT_EQ(written, record(vorbis_id(), "my vendor", {"TITLE=Ünïcode", "TRACKNUMBER=7"}));

  // No identification and no vendor: the record alone, with this library's vendor.
  const Bytes bare = bytes_of(pmf_tag_list_to_vorbiscomment_buffer(list, nullptr, 0, nullptr));
  EXPECT_EQ(bare, record({}, "Plumora encoded vorbiscomment", {"TITLE=Ünïcode", "TRACKNUMBER=7"}));
  pmf_tag_list_free(list);

  PmfTagList *empty = pmf_tag_list_new();
  // An empty list still gives a complete record: 4 + 1 bytes of vendor, a count of zero in 4 bytes
  // and the framing byte, 10 in all.
  EXPECT_EQ(bytes_of(pmf_tag_list_to_vorbiscomment_buffer(empty, nullptr, 0, "v")),
            record({}, "v", {}));
  pmf_tag_list_free(empty);
}

TEST(VorbisCommentRead, MapsTheFieldsEncodersWrite) {
  const Bytes packet =
      record(vorbis_id(), "Xiph.Org libVorbis I 20200704 (Reducing Environment)",
             {"title=Lower case name", "ARTIST=One", "Artist=Two", "TRACKNUMBER=3/12",
              "DISCNUMBER=2", "DATE=2011", "REPLAYGAIN_TRACK_GAIN=-3.25 dB",
              "REPLAYGAIN_TRACK_PEAK=0.98", "MUSICBRAINZ_TRMID=abc-def", "MOOD=calm",
              "no equals sign", "=no name", std::string("BAD=\xff\xfe"), "GENRE="});
  gchar *vendor = nullptr;
  PmfTagList *list = pmf_tag_list_from_vorbiscomment(packet.data(), packet.size(), kVorbisId,
                                                     sizeof kVorbisId, &vendor);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(vendor, "Xiph.Org libVorbis I 20200704 (Reducing Environment)");
  g_free(vendor);

  EXPECT_EQ(string_tag(list, PMF_TAG_TITLE), "Lower case name");
  // ARTIST and Artist are the same field name, so both values land under one tag, in the order of
  // the record.
  EXPECT_EQ(pmf_tag_list_get_tag_size(list, PMF_TAG_ARTIST), 2u);
  EXPECT_EQ(string_tag(list, PMF_TAG_ARTIST, 1), "Two");
  guint track = 0, count = 0, disc = 0;
  EXPECT_TRUE(pmf_tag_list_get_uint(list, PMF_TAG_TRACK_NUMBER, &track));
  // A single field fills two tags: "3/12" is split into track number 3 and track count 12.
  EXPECT_TRUE(pmf_tag_list_get_uint(list, PMF_TAG_TRACK_COUNT, &count));
  EXPECT_TRUE(pmf_tag_list_get_uint(list, PMF_TAG_ALBUM_VOLUME_NUMBER, &disc));
  EXPECT_EQ(track, 3u);
  EXPECT_EQ(count, 12u);
  EXPECT_EQ(disc, 2u);
  GDate *date = nullptr;
  ASSERT_TRUE(pmf_tag_list_get_date(list, PMF_TAG_DATE, &date));
  // The field holds just a year, so the year is the part of the date that is checked.
  EXPECT_EQ(g_date_get_year(date), 2011);
  g_date_free(date);
  gdouble gain = 0, peak = 0;
  EXPECT_TRUE(pmf_tag_list_get_double(list, PMF_TAG_TRACK_GAIN, &gain));
  EXPECT_TRUE(pmf_tag_list_get_double(list, PMF_TAG_TRACK_PEAK, &peak));
  // The " dB" after the number is dropped when the gain is read.
  EXPECT_DOUBLE_EQ(gain, -3.25);
  EXPECT_DOUBLE_EQ(peak, 0.98);
  EXPECT_EQ(string_tag(list, PMF_TAG_MUSICBRAINZ_TRMID), "abc-def");
  // Unmapped fields are kept whole; fields without a name, without '=', not in UTF-8 or empty
  // are not.
  EXPECT_EQ(pmf_tag_list_get_tag_size(list, PMF_TAG_EXTENDED_COMMENT), 1u);
  EXPECT_EQ(string_tag(list, PMF_TAG_EXTENDED_COMMENT), "MOOD=calm");
  EXPECT_EQ(pmf_tag_list_get_tag_size(list, PMF_TAG_GENRE), 0u);
  pmf_tag_list_free(list);
}

TEST(VorbisCommentRoundTrip, KeepsEveryMappedTagAndTheVendor) {
  // Registers the tags here so that the test does not depend on another one having done so earlier
  // in the process.
  pmf_tag_register_musicbrainz_tags();
  GDate *date = g_date_new_dmy(29, G_DATE_FEBRUARY, 2012);
  // Two artists cover a tag with several values. The gains and peaks are exact binary fractions,
  // so their text form can be read back to the same number. The extended comment carries its own
  // field name, MOOD.
  PmfTagList *list = pmf_tag_list_new_full(
      PMF_TAG_TITLE, "t", PMF_TAG_ARTIST, "a1", PMF_TAG_ARTIST, "a2", PMF_TAG_ALBUM, "al",
      PMF_TAG_DATE, date, PMF_TAG_GENRE, "g", PMF_TAG_COMMENT, "c", PMF_TAG_DESCRIPTION, "d",
      PMF_TAG_COPYRIGHT, "cr", PMF_TAG_CONTACT, "co", PMF_TAG_TRACK_NUMBER, 1u, PMF_TAG_TRACK_COUNT,
      9u, PMF_TAG_ALBUM_VOLUME_NUMBER, 2u, PMF_TAG_ALBUM_VOLUME_COUNT, 3u, PMF_TAG_ENCODER, "e",
      PMF_TAG_ENCODER_VERSION, 4u, PMF_TAG_LANGUAGE_CODE, "fr", PMF_TAG_TRACK_GAIN, -6.5,
      PMF_TAG_TRACK_PEAK, 0.5, PMF_TAG_ALBUM_GAIN, 1.25, PMF_TAG_ALBUM_PEAK, 0.75,
      PMF_TAG_MUSICBRAINZ_TRACKID, "tid", PMF_TAG_MUSICBRAINZ_ARTISTID, "aid",
      PMF_TAG_MUSICBRAINZ_ALBUMID, "alid", PMF_TAG_MUSICBRAINZ_ALBUMARTISTID, "aaid",
      PMF_TAG_MUSICBRAINZ_TRMID, "trm", PMF_TAG_EXTENDED_COMMENT, "MOOD=calm", nullptr);
  // The list is written and printed after this point, so it must hold its own copy of the date.
  g_date_free(date);
  PmfBuffer *buffer =
      pmf_tag_list_to_vorbiscomment_buffer(list, kVorbisId, sizeof kVorbisId, "vendor v");
  gchar *vendor = nullptr;
  PmfTagList *back =
      pmf_tag_list_from_vorbiscomment_buffer(buffer, kVorbisId, sizeof kVorbisId, &vendor);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(vendor, "vendor v");
  g_free(vendor);
  // Comparing the printed lists covers all tags and values at once, including any that the reader
  // might add.
  gchar *expected = pmf_tag_list_to_string(list);
  gchar *got = pmf_tag_list_to_string(back);
  EXPECT_STREQ(got, expected);
  g_free(expected);
  g_free(got);
  pmf_tag_list_free(back);
  pmf_tag_list_free(list);
  pmf_buffer_unref(buffer);
}

TEST(VorbisCommentRead, RefusesForeignOrCutRecordsWithoutTouchingTheVendor) {
  // The record has 45 bytes: 7 of identification, 10 of vendor, 4 of count, 11 and 12 for the
  // fields, and 1 for framing. The loop tries sizes 0 to 43; size 44, lacking just the framing
  // byte, is read successfully at the end.
  const Bytes whole = record(vorbis_id(), "vendor", {"TITLE=a", "ARTIST=b"});
  // Every cut before the framing byte loses part of the record.
  for (std::size_t size = 0; size + 1 < whole.size(); size++) {
    gchar *vendor = nullptr;
    EXPECT_EQ(
        pmf_tag_list_from_vorbiscomment(whole.data(), size, kVorbisId, sizeof kVorbisId, &vendor),
        nullptr)
        << size << " bytes";
    // From 17 bytes on the vendor text is complete, yet it must not be handed out when the rest
    // fails; otherwise a caller that sees no list would leak it.
    EXPECT_EQ(vendor, nullptr);
  }
  // Another identification, and a count of fields that the bytes cannot hold.
  const guint8 theora_id[] = {0x81, 't', 'h', 'e', 'o', 'r', 'a'};
  EXPECT_EQ(pmf_tag_list_from_vorbiscomment(whole.data(), whole.size(), theora_id, sizeof theora_id,
                                            nullptr),
            nullptr);
  Bytes huge = record({}, "v", {});
  // The count follows the 4 length bytes and the single vendor byte, at offsets 5 to 8. Filling it
  // with 0xff claims 4294967295 fields where one byte remains, so the reader must not rely on the
  // count.
  huge[4 + 1] = huge[4 + 2] = huge[4 + 3] = huge[4 + 4] = 0xff;
  EXPECT_EQ(pmf_tag_list_from_vorbiscomment(huge.data(), huge.size(), nullptr, 0, nullptr),
            nullptr);
  // Without its framing byte the record still reads.
  PmfTagList *list = pmf_tag_list_from_vorbiscomment(whole.data(), whole.size() - 1, kVorbisId,
                                                     sizeof kVorbisId, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(string_tag(list, PMF_TAG_ARTIST), "b");
  pmf_tag_list_free(list);
}

TEST(MusicBrainzTags, RegistersFixedStringMetaTags) {
  pmf_tag_register_musicbrainz_tags();
  // A repeated registration must leave the tags as they were, which the checks below confirm.
  pmf_tag_register_musicbrainz_tags();
  for (const gchar *tag : {"musicbrainz-trackid", "musicbrainz-artistid", "musicbrainz-albumid",
                           "musicbrainz-albumartistid", "musicbrainz-trmid"}) {
    // Adds the tag to failure messages, which would otherwise not tell the rounds of the loop
    // apart.
    SCOPED_TRACE(tag);
    EXPECT_TRUE(pmf_tag_exists(tag));
    EXPECT_EQ(pmf_tag_get_type(tag), G_TYPE_STRING);
    EXPECT_EQ(pmf_tag_get_flag(tag), PMF_TAG_FLAG_META);
    EXPECT_TRUE(pmf_tag_is_fixed(tag));
  }
  EXPECT_STREQ(pmf_tag_get_description("musicbrainz-trmid"), "MusicBrainz TRM ID");
}

}  // namespace
