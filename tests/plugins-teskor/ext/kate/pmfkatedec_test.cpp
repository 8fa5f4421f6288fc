// "katedec" between test pads, on streams libkate's own encoder made: each event's text as
// Pango markup (plain text escaped, simple markup as it stands) with the event's times, the
// comment header's tags and the language on the bus, the headers taken from the caps alone, and
// bad input: data before the headers and broken headers are errors, a broken data packet a
// warning.
#include "tests/plugins-teskor/ext/kate/kate_test_stream.h"
#include "tests/support/pmf_test_harness.h"

#include <gtest/gtest.h>

#include <pmf/base/pmfstreamheader.h>

namespace pmf::kate::test {
namespace {

using pmf::test::CheckedElement;

// Built on first call and kept as a function-local static, so the tests share one encoding and
// copy a packet before damaging it. data[0] is plain text with characters that need escaping,
// data[1] is simple markup, and data[2] is the end packet.
const Stream &sample() {
  static const Stream stream = make_stream({{1.0, 2.5, "a<b & c"}, {3.0, 4.25, "<b>x</b> y", true}},
                                           "de", "SUB", {"TITLE=Song", "ARTIST=Me"});
  return stream;
}

// The buffer is handed over with the push and not released here, whatever the flow return; callers
// go on using the same caps for the next packet.
PmfFlowReturn push(CheckedElement &dec, const Packet &packet, PmfCaps *caps) {
  PmfBuffer *buffer = buffer_of(packet);
  pmf_buffer_set_caps(buffer, caps);
  return pmf_pad_push(dec.src(), buffer);
}

// Expects two buffers although three data packets went in, since the end packet carries no text. A
// failed ASSERT leaves this helper, not the test that called it.
void expect_texts(CheckedElement &dec) {
  const std::vector<PmfBuffer *> out = dec.output();
  ASSERT_EQ(out.size(), 2u);
  // Durations are end minus start: 2.5 - 1.0 s gives 1500 ms and 4.25 - 3.0 s gives 1250 ms, whole
  // milliseconds that can be compared exactly.
  const struct {
    const char *text;
    PmfClockTime start, duration;
  } want[] = {{"a&lt;b &amp; c", PMF_SECOND, 1500 * PMF_MSECOND},
              {"<b>x</b> y", 3 * PMF_SECOND, 1250 * PMF_MSECOND}};
  for (std::size_t i = 0; i < 2; ++i) {
    // Built from pointer and size, so a terminating NUL counted in the buffer's size would fail
    // the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(out[i])),
                          PMF_BUFFER_SIZE(out[i])),
              want[i].text);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), want[i].start);
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), want[i].duration);
    EXPECT_TRUE(pmf_structure_has_name(pmf_caps_get_structure(PMF_BUFFER_CAPS(out[i]), 0),
                                       "text/x-pango-markup"));
  }
}

TEST(KateDec, TextsWithTheirTimesAndTheStreamsTags) {
  CheckedElement dec("katedec");
  CapsRef caps(kAdopt, pmf_caps_from_string("subtitle/x-kate"));
  for (const Packet &p : sample().headers)
    ASSERT_EQ(push(dec, p, caps.get()), PMF_FLOW_OK);
  for (const Packet &p : sample().data)
    ASSERT_EQ(push(dec, p, caps.get()), PMF_FLOW_OK);
  expect_texts(dec);

  std::vector<PmfMessage *> tags = dec.pop_messages(PMF_MESSAGE_TAG);
  // One message has to hold the comment header's tags and the language together, as all three
  // lookups below read tags[0].
  ASSERT_EQ(tags.size(), 1u);
  PmfTagList *list = nullptr;
  pmf_message_parse_tag(tags[0], &list);
  // Null until a lookup succeeds, which keeps the string checks and g_free defined when a tag is
  // absent.
  gchar *title = nullptr, *artist = nullptr, *language = nullptr;
  EXPECT_TRUE(pmf_tag_list_get_string(list, PMF_TAG_TITLE, &title));
  EXPECT_TRUE(pmf_tag_list_get_string(list, PMF_TAG_ARTIST, &artist));
  EXPECT_TRUE(pmf_tag_list_get_string(list, PMF_TAG_LANGUAGE_CODE, &language));
  EXPECT_STREQ(title, "Song");
  EXPECT_STREQ(artist, "Me");
  EXPECT_STREQ(language, "de");
  g_free(title);
  g_free(artist);
  g_free(language);
  pmf_tag_list_free(list);
  pmf_message_unref(tags[0]);
}

TEST(KateDec, HeadersFromTheCapsAloneOrAlsoInTheStream) {
  // These references stay with the test through both passes and are dropped at the end.
  std::vector<PmfBuffer *> headers;
  for (const Packet &p : sample().headers)
    headers.push_back(buffer_of(p));
  CapsRef caps(kAdopt, pmf_caps_from_string("subtitle/x-kate"));
  pmf_base_caps_set_streamheader(caps.get(), headers.data(), static_cast<guint>(headers.size()));
  // A new element for each pass, so headers decoded in the first cannot help the second. Headers
  // that come both ways must neither raise an error nor add output.
  for (bool also_in_stream : {false, true}) {
    CheckedElement dec("katedec");
    if (also_in_stream)
      for (PmfBuffer *h : headers)
        ASSERT_EQ(push(dec, bytes_of(h), caps.get()), PMF_FLOW_OK);
    for (const Packet &p : sample().data)
      ASSERT_EQ(push(dec, p, caps.get()), PMF_FLOW_OK);
    expect_texts(dec);
    EXPECT_EQ(dec.first_error().first, 0u);
  }
  for (PmfBuffer *h : headers)
    pmf_buffer_unref(h);
}

TEST(KateDec, BadInput) {
  CapsRef caps(kAdopt, pmf_caps_from_string("subtitle/x-kate"));
  {
    CheckedElement dec("katedec");
    EXPECT_EQ(push(dec, sample().data[0], caps.get()), PMF_FLOW_ERROR);
    EXPECT_EQ(dec.first_error().first, PMF_STREAM_ERROR) << "data before the headers";
  }
  {
    CheckedElement dec("katedec");
    // A copy, because the sample is shared; its start stays intact and the rest is cut off.
    Packet broken = sample().headers[0];
    broken.resize(20);
    EXPECT_EQ(push(dec, broken, caps.get()), PMF_FLOW_ERROR);
    EXPECT_EQ(dec.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)))
        << "broken header";
  }
  {
    CheckedElement dec("katedec");
    for (const Packet &p : sample().headers)
      ASSERT_EQ(push(dec, p, caps.get()), PMF_FLOW_OK);
    Packet broken = sample().data[0];
    broken.resize(broken.size() / 2);
    // The same broken packet goes in twice: both pushes return OK, yet a single warning is
    // expected, so the second failure is silent.
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(push(dec, broken, caps.get()), PMF_FLOW_OK);
    std::vector<PmfMessage *> warnings = dec.pop_messages(PMF_MESSAGE_WARNING);
    EXPECT_EQ(warnings.size(), 1u) << "broken data packet";
    for (PmfMessage *m : warnings)
      pmf_message_unref(m);
    // An intact packet after the broken ones still decodes, and its text is the one buffer that
    // comes out.
    ASSERT_EQ(push(dec, sample().data[1], caps.get()), PMF_FLOW_OK);
    EXPECT_EQ(dec.output().size(), 1u);
  }
}

}  // namespace
}  // namespace pmf::kate::test
