// "kateenc" between test pads, its output read back by libkate's decoder: the headers in the
// caps and in front, language, category and the tag setter's tags in them, each text's event
// with its times and markup, the end packet at end of stream; texts it drops (empty, not UTF-8,
// out of order) with a warning. Then subtitles from a SubRip file through the whole module
// ("kateenc ! kateparse ! katetag ! katedec") come out as "subparse" gave them.
#include "tests/plugins-teskor/ext/kate/kate_test_stream.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmftagsetter.h>

#include <gtest/gtest.h>

#include <fstream>

namespace pmf::kate::test {
namespace {

using pmf::test::CheckedElement;

// One input buffer. The text must be NUL-terminated, because encode() measures it with strlen, and
// the duration may be PMF_CLOCK_TIME_NONE.
struct Text {
  const char *text;
  PmfClockTime start;
  PmfClockTime duration;
};

// Pushes |texts| with |caps| into |enc| and ends the stream.
void encode(CheckedElement &enc, const char *caps, const std::vector<Text> &texts) {
  CapsRef c(kAdopt, pmf_caps_from_string(caps));
  // The length leaves out the terminating NUL, so "" goes in as a buffer of no bytes. A failed
  // ASSERT returns from encode() only, and the calling test runs on.
  for (const Text &t : texts)
    ASSERT_EQ(enc.push(reinterpret_cast<const guint8 *>(t.text), std::strlen(t.text), c.get(),
                       t.start, t.duration),
              PMF_FLOW_OK);
  // End of stream makes the encoder write the end packet, so a test can call this once per
  // element, after its last text.
  ASSERT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
}

// Copies the buffers' bytes into the form decode() takes, keeping their order, since the headers
// have to lead.
std::vector<Packet> packets_of(const std::vector<PmfBuffer *> &buffers) {
  std::vector<Packet> out;
  for (PmfBuffer *b : buffers)
    out.push_back(bytes_of(b));
  return out;
}

TEST(KateEnc, WritesAStreamLibkateReadsBack) {
  CheckedElement enc("kateenc");
  // Language and title are set before the first buffer, because the headers that carry them go out
  // ahead of the first text.
  g_object_set(enc.element(), "language", "fr", NULL);
  pmf_tag_setter_add_tags(PMF_TAG_SETTER(enc.element()), PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE,
                          "Bonjour", NULL);
  encode(enc, "text/plain",
         {{"a<b", PMF_SECOND, 1500 * PMF_MSECOND},
          {"second\nline", 3 * PMF_SECOND, PMF_SECOND},
          {"", 4 * PMF_SECOND, PMF_SECOND}});
  const std::vector<PmfBuffer *> out = enc.output();
  // Nine headers, two texts and the end packet make 12: headers at 0 to 8, texts at 9 and 10, the
  // end packet at 11. The empty third text leaves no buffer. The fixed indexes below rest on this
  // count, hence ASSERT.
  ASSERT_EQ(out.size(), 9u + 2 + 1);

  // The headers, in the caps too.
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0);
  EXPECT_TRUE(pmf_structure_has_name(s, "subtitle/x-kate"));
  const GValue *array = pmf_structure_get_value(s, "streamheader");
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(pmf_value_array_get_size(array), 9u);
  // Each header must be flagged as being in the caps and match the array entry at its own index,
  // so order counts as well as content.
  for (guint i = 0; i < 9; ++i) {
    EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[i], PMF_BUFFER_FLAG_IN_CAPS)) << i;
    EXPECT_EQ(bytes_of(pmf_value_get_buffer(pmf_value_array_get_value(array, i))), bytes_of(out[i]))
        << i;
  }
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[9]), PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[9]), 1500 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[10]), 3 * PMF_SECOND);
  EXPECT_TRUE(PMF_BUFFER_OFFSET_END_IS_VALID(out[10]));
  // The end packet is told from a text packet by its first byte.
  EXPECT_EQ(PMF_BUFFER_DATA(out[11])[0], 0x7f);

  const Decoded d = decode(packets_of(out));
  EXPECT_TRUE(d.ok);
  EXPECT_TRUE(d.ended);
  EXPECT_EQ(d.language, "fr");
  EXPECT_EQ(d.category, "SUB");
  // Compares the whole list, so a comment added by the encoder itself would fail here too.
  EXPECT_EQ(d.comments, std::vector<std::string>{"TITLE=Bonjour"});
  ASSERT_EQ(d.events.size(), 2u);
  EXPECT_EQ(d.events[0].text, "a<b");
  EXPECT_FALSE(d.events[0].markup);
  // Start plus duration must survive the encoding: 1 s + 1.5 s reads back as an end of 2.5 s.
  EXPECT_DOUBLE_EQ(d.events[0].start, 1.0);
  EXPECT_DOUBLE_EQ(d.events[0].end, 2.5);
  EXPECT_EQ(d.events[1].text, "second\nline");
  EXPECT_DOUBLE_EQ(d.events[1].start, 3.0);
  EXPECT_DOUBLE_EQ(d.events[1].end, 4.0);
}

TEST(KateEnc, MarkupCategoriesAndMissingDurations) {
  // The input caps decide the markup flag and the category decides the output's media type: of
  // these three, "K-SLM-lyrics" alone gives application/x-kate.
  const struct {
    const char *caps;
    const char *category;
    const char *media_type;
    bool markup;
  } rows[] = {
      {"text/x-pango-markup", "SUB", "subtitle/x-kate", true},
      {"text/plain", "K-SLM-lyrics", "application/x-kate", false},
      {"text/plain", "lrc", "subtitle/x-kate", false},
  };
  for (const auto &row : rows) {
    CheckedElement enc("kateenc");
    g_object_set(enc.element(), "category", row.category, NULL);
    encode(enc, row.caps, {{"<i>hi</i>", 2 * PMF_SECOND, PMF_CLOCK_TIME_NONE}});
    const std::vector<PmfBuffer *> out = enc.output();
    // Nine headers, one text and the end packet; this also makes index 9 below the text's buffer.
    ASSERT_EQ(out.size(), 11u) << row.category;
    EXPECT_TRUE(
        pmf_structure_has_name(pmf_caps_get_structure(PMF_BUFFER_CAPS(out[9]), 0), row.media_type))
        << row.category;
    const Decoded d = decode(packets_of(out));
    EXPECT_EQ(d.category, row.category);
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].markup, row.markup) << row.category;
    EXPECT_EQ(d.events[0].text, "<i>hi</i>");
    // Two seconds without a duration.
    EXPECT_DOUBLE_EQ(d.events[0].end, 4.0);
  }
}

TEST(KateEnc, DropsTextItCannotEncodeWithAWarning) {
  CheckedElement enc("kateenc");
  CapsRef caps(kAdopt, pmf_caps_from_string("text/plain"));
  // In UTF-8 0xe9 opens a three-byte sequence, and '!' cannot continue one, so the text is
  // invalid.
  const guint8 latin1[] = {'c', 0xe9, '!'};
  // Pushed directly because the array has no terminating NUL for encode() to measure, and because
  // encode() would end the stream. A dropped text still returns OK.
  ASSERT_EQ(enc.push(latin1, sizeof latin1, caps.get(), PMF_SECOND, PMF_SECOND), PMF_FLOW_OK);
  // "earlier" starts at 2 s, after a text at 5 s was already encoded, so it is out of order and
  // dropped.
  encode(enc, "text/plain",
         {{"later", 5 * PMF_SECOND, PMF_SECOND}, {"earlier", 2 * PMF_SECOND, PMF_SECOND}});
  std::vector<PmfMessage *> warnings = enc.pop_messages(PMF_MESSAGE_WARNING);
  // One warning for the invalid bytes and one for the text out of order.
  EXPECT_EQ(warnings.size(), 2u);
  for (PmfMessage *m : warnings)
    pmf_message_unref(m);
  const Decoded d = decode(packets_of(enc.output()));
  EXPECT_TRUE(d.ok && d.ended);
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].text, "later");
}

TEST(KateEnc, AStreamWithoutTextStillHasHeadersAndAnEnd) {
  CheckedElement enc("kateenc");
  ASSERT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
  // Nine headers and the end packet. No caps or buffer ever arrived, so end of stream alone has to
  // bring the headers out.
  ASSERT_EQ(enc.output().size(), 10u);
  const Decoded d = decode(packets_of(enc.output()));
  EXPECT_TRUE(d.ok && d.ended);
  EXPECT_TRUE(d.events.empty());
}

TEST(KateModulePipeline, SubtitlesComeOutAsSubparseGaveThem) {
  pmf::test::TempDir dir;
  const std::string srt = dir.path("subs.srt");
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // pipeline opens it. The cues cover markup, an ampersand with a line break, and non-ASCII text.
  std::ofstream(srt) << "1\n00:00:01,000 --> 00:00:02,500\nHello <i>there</i>\n\n"
                        "2\n00:00:03,250 --> 00:00:05,000\nTwo & lines\nhere\n\n"
                        "3\n00:01:00,000 --> 00:01:00,500\n\xc3\xa9t\xc3\xa9\n";
  // The reference run: comparing with subparse's own output saves spelling out how it escapes and
  // marks up each cue.
  pmf::test::CapturePipeline direct("filesrc location=" + srt + " ! subparse");
  ASSERT_EQ(direct.play_to_end(), "");
  pmf::test::CapturePipeline kate("filesrc location=" + srt +
                                  " ! subparse ! kateenc language=en ! kateparse ! katetag ! "
                                  "katedec");
  ASSERT_EQ(kate.play_to_end(), "");
  const auto want = direct.buffers();
  const auto got = kate.buffers();
  // A fixed count for the reference keeps two empty runs from passing, and the equal sizes checked
  // next make indexing both lists by i valid.
  ASSERT_EQ(want.size(), 3u);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Bytes, start and duration must match exactly, so rounding of a time on the way through the
    // chain would show.
    EXPECT_EQ(bytes_of(got[i].get()), bytes_of(want[i].get())) << i;
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(got[i].get()), PMF_BUFFER_TIMESTAMP(want[i].get())) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(got[i].get()), PMF_BUFFER_DURATION(want[i].get())) << i;
  }
}

}  // namespace
}  // namespace pmf::kate::test
