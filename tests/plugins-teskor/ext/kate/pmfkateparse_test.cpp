// "kateparse" and "katetag" between test pads on streams libkate's own encoder made: the
// headers first and in the caps, data packets stamped with their events' times (or their
// granule's), every byte passed on; the tagger rewriting only the comment header, with the
// application's tags merged into the stream's under the vendor string it had, and the result
// still a stream libkate reads.
#include "plugins-teskor/ext/kate/kateutil.h"
#include "tests/plugins-teskor/ext/kate/kate_test_stream.h"
#include "tests/support/pmf_test_harness.h"

#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>

#include <gtest/gtest.h>

namespace pmf::kate::test {
namespace {

using pmf::test::CheckedElement;

const Stream &sample() {
  static const Stream stream = make_stream({{0.5, 1.75, "one"}, {2.0, 2.0 + 1.0 / 3, "two"}}, "en",
                                           "SUB", {"TITLE=Old", "ARTIST=Me"});
  return stream;
}

// Pushes the sample stream into |element| as a demuxer would: no times, granule positions as
// end offsets.
void push_sample(CheckedElement &element) {
  CapsRef caps(kAdopt, pmf_caps_from_string("subtitle/x-kate"));
  for (const Packet &p : sample().headers) {
    PmfBuffer *b = buffer_of(p);
    PMF_BUFFER_OFFSET_END(b) = 0;
    pmf_buffer_set_caps(b, caps.get());
    ASSERT_EQ(pmf_pad_push(element.src(), b), PMF_FLOW_OK);
  }
  for (std::size_t i = 0; i < sample().data.size(); ++i) {
    PmfBuffer *b = buffer_of(sample().data[i]);
    PMF_BUFFER_OFFSET_END(b) = static_cast<guint64>(sample().granules[i]);
    pmf_buffer_set_caps(b, caps.get());
    ASSERT_EQ(pmf_pad_push(element.src(), b), PMF_FLOW_OK);
  }
}

TEST(KateParse, HeadersFirstAndInTheCapsDataStampedBytesUnchanged) {
  CheckedElement parse("kateparse");
  push_sample(parse);
  const std::vector<PmfBuffer *> out = parse.output();
  const std::size_t n_headers = sample().headers.size();
  ASSERT_EQ(out.size(), n_headers + sample().data.size());
  const GValue *array =
      pmf_structure_get_value(pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0), "streamheader");
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(pmf_value_array_get_size(array), n_headers);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Packet &sent = i < n_headers ? sample().headers[i] : sample().data[i - n_headers];
    EXPECT_EQ(bytes_of(out[i]), sent) << i;
    EXPECT_EQ(PMF_BUFFER_FLAG_IS_SET(out[i], PMF_BUFFER_FLAG_IN_CAPS), i < n_headers) << i;
  }
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[n_headers]), 500 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[n_headers]), 1250 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[n_headers + 1]), 2 * PMF_SECOND);
  // Granules are milliseconds.
  EXPECT_EQ(PMF_BUFFER_DURATION(out[n_headers + 1]), 333 * PMF_MSECOND);
  // The end packet: the time of its granule position, the last event's end.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out.back()), 2333 * PMF_MSECOND);
}

TEST(KateParse, RefusesABrokenHeaderAndDropsDataBeforeTheHeaders) {
  CheckedElement parse("kateparse");
  CapsRef caps(kAdopt, pmf_caps_from_string("subtitle/x-kate"));
  EXPECT_EQ(parse.push(sample().data[0].data(), sample().data[0].size(), caps.get()), PMF_FLOW_OK);
  EXPECT_TRUE(parse.output().empty());
  Packet broken = sample().headers[0];
  broken[1] = 'X';
  EXPECT_EQ(parse.push(broken.data(), broken.size(), caps.get()), PMF_FLOW_ERROR);
  EXPECT_EQ(parse.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)));
}

std::string vendor_of(const Packet &comment_header) {
  gchar *vendor = nullptr;
  PmfTagList *tags = pmf_tag_list_from_vorbiscomment(comment_header.data(), comment_header.size(),
                                                     kCommentId, sizeof kCommentId, &vendor);
  EXPECT_NE(tags, nullptr);
  if (tags)
    pmf_tag_list_free(tags);
  std::string out = vendor ? vendor : "";
  g_free(vendor);
  return out;
}

TEST(KateTag, RewritesOnlyTheCommentHeader) {
  const struct {
    const char *name;
    const char *title;  // set on the tag setter, or none
    std::vector<std::string> comments;
  } rows[] = {
      {"no application tags", nullptr, {"TITLE=Old", "ARTIST=Me"}},
      {"a new title", "New", {"TITLE=New", "ARTIST=Me"}},
  };
  for (const auto &row : rows) {
    CheckedElement tag("katetag");
    if (row.title)
      pmf_tag_setter_add_tags(PMF_TAG_SETTER(tag.element()), PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE,
                              row.title, NULL);
    push_sample(tag);
    const std::vector<PmfBuffer *> out = tag.output();
    ASSERT_EQ(out.size(), sample().headers.size() + sample().data.size()) << row.name;
    std::vector<Packet> packets;
    for (std::size_t i = 0; i < out.size(); ++i) {
      packets.push_back(bytes_of(out[i]));
      const Packet &sent = i < sample().headers.size() ? sample().headers[i]
                                                       : sample().data[i - sample().headers.size()];
      if (i != 1)
        EXPECT_EQ(packets[i], sent) << row.name << " " << i;
    }
    EXPECT_EQ(vendor_of(packets[1]), vendor_of(sample().headers[1])) << row.name;
    const Decoded d = decode(packets);
    EXPECT_TRUE(d.ok && d.ended) << row.name;
    EXPECT_EQ(d.comments, row.comments) << row.name;
    EXPECT_EQ(d.events.size(), 2u) << row.name;
  }
}

}  // namespace
}  // namespace pmf::kate::test
