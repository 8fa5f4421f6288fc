// vorbistag on oggenc's files cut into packets: every packet but the comment header byte for
// byte, the comment header rewritten with the application's and tag events' tags (as ffprobe
// reads the file written back) or with the stream's own, its times and offsets kept; a missing or
// unreadable comment header becomes one of no tags.
#include <gtest/gtest.h>
#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>

#include "plugins-vellam/ext/vorbis/vorbiscommon.h"
#include "tests/plugins-vellam/ext/vorbis/media.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_ogg.h"

namespace pmf::vorbis::test {
namespace {

using pmf::test::buffer_of_packet;
using pmf::test::Bytes;
using pmf::test::Packet;
using pmf::test::read_ogg_packets;
using pmf::test::write_ogg_packets;

Bytes bytes_of(PmfBuffer *b) {
  return Bytes(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
}

// The tags and vendor of a comment header.
std::pair<std::string, std::string> comments_of(const Bytes &header) {
  gchar *vendor = nullptr;
  PmfTagList *list = pmf_tag_list_from_vorbiscomment(header.data(), header.size(), kCommentId,
                                                     sizeof kCommentId, &vendor);
  if (!list)
    return {"<unreadable>", ""};
  gchar *text = pmf_tag_list_to_string(list);
  std::pair<std::string, std::string> out{text, vendor ? vendor : ""};
  g_free(text);
  g_free(vendor);
  pmf_tag_list_free(list);
  return out;
}

class VorbisTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = make_vorbis_file(dir_);
    packets_ = read_ogg_packets(file_);
    ASSERT_GT(packets_.size(), 10u);
  }
  // What vorbistag made of the packets, as packets with the end offsets it gave them.
  std::vector<Packet> retag(pmf::test::CheckedElement &tag) {
    for (std::size_t i = 0; i < packets_.size(); i++)
      EXPECT_EQ(pmf_pad_push(tag.src(), buffer_of_packet(packets_[i])), PMF_FLOW_OK) << i;
    std::vector<Packet> out;
    for (PmfBuffer *b : tag.output())
      out.push_back({bytes_of(b), gint64(PMF_BUFFER_OFFSET_END(b))});
    return out;
  }

  pmf::test::TempDir dir_;
  std::string file_;
  std::vector<Packet> packets_;
};

TEST_F(VorbisTagTest, WithoutApplicationTagsKeepsTheStreamsComments) {
  pmf::test::CheckedElement tag("vorbistag");
  const auto out = retag(tag);
  ASSERT_EQ(out.size(), packets_.size());
  for (std::size_t i = 0; i < out.size(); i++) {
    if (i != 1) {
      EXPECT_TRUE(out[i].data == packets_[i].data) << i;
    }
  }
  EXPECT_EQ(comments_of(out[1].data), comments_of(packets_[1].data));
  EXPECT_NE(comments_of(out[1].data).first.find("Someone"), std::string::npos);
  // The headers ride in the caps.
  const auto headers = headers_of_caps(PMF_BUFFER_CAPS(tag.output()[0]));
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_TRUE(bytes_of(headers[1]) == out[1].data);
}

// Retagging survives muxing: oggdemux ! vorbistag ! oggmux writes the stream's own comment
// header, its comments and vendor string as they came (no comment header of the muxer's), and
// ffprobe reads them; the other packets are unchanged.
TEST_F(VorbisTagTest, OggmuxWritesTheStreamsOwnCommentHeader) {
  const std::string remuxed = dir_.path("remuxed.ogg");
  {
    pmf::test::LaunchPipeline pipeline(
        "filesrc location=" + file_ +
        " ! oggdemux ! vorbistag ! oggmux ! filesink location=" + remuxed);
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  const auto again = read_ogg_packets(remuxed);
  ASSERT_EQ(again.size(), packets_.size());
  for (std::size_t i = 0; i < again.size(); i++) {
    if (i != 1) {
      EXPECT_TRUE(again[i].data == packets_[i].data) << "packet " << i;
    }
  }
  // vorbistag's comment header: the stream's tags and vendor.
  EXPECT_EQ(comments_of(again[1].data), comments_of(packets_[1].data));
  std::string tags = pmf::test::run_tool(
      {"ffprobe", "-v", "error", "-show_entries", "stream_tags", "-of", "default=nw=1", remuxed});
  for (char &c : tags)
    c = g_ascii_tolower(c);
  EXPECT_NE(tags.find("tag:artist=someone"), std::string::npos) << tags;
  EXPECT_EQ(tags.find("lavf"), std::string::npos) << tags;
}

TEST_F(VorbisTagTest, WritesApplicationAndEventTagsThatFfprobeReads) {
  pmf::test::CheckedElement tag("vorbistag");
  pmf_tag_setter_add_tags(PMF_TAG_SETTER(tag.element()), PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE,
                          "New Title", nullptr);
  ASSERT_TRUE(pmf_pad_push_event(
      tag.src(), pmf_event_new_tag(pmf_tag_list_new_full(PMF_TAG_GENRE, "Test Genre", nullptr))));
  const auto out = retag(tag);
  ASSERT_EQ(out.size(), packets_.size());
  const std::string rewritten = dir_.path("rewritten.ogg");
  write_ogg_packets(rewritten, out);
  std::string tags = pmf::test::run_tool(
      {"ffprobe", "-v", "error", "-show_entries", "stream_tags", "-of", "default=nw=1", rewritten});
  // Field names keep the case they were written in: compared in lower case.
  for (char &c : tags)
    c = g_ascii_tolower(c);
  EXPECT_NE(tags.find("tag:title=new title"), std::string::npos) << tags;
  EXPECT_NE(tags.find("tag:genre=test genre"), std::string::npos) << tags;
  EXPECT_NE(tags.find("tag:artist=someone"), std::string::npos) << tags;
  EXPECT_NE(tags.find("tag:mood=calm"), std::string::npos) << tags;
  // Every other packet as it came.
  const auto again = read_ogg_packets(rewritten);
  ASSERT_EQ(again.size(), packets_.size());
  for (std::size_t i = 0; i < again.size(); i++) {
    if (i != 1) {
      EXPECT_TRUE(again[i].data == packets_[i].data) << i;
    }
  }
  EXPECT_EQ(comments_of(again[1].data).second, comments_of(packets_[1].data).second);
}

TEST_F(VorbisTagTest, TheRewrittenHeaderKeepsTimesAndOffsetsButNotFlags) {
  pmf::test::CheckedElement tag("vorbistag");
  ASSERT_EQ(pmf_pad_push(tag.src(), buffer_of_packet(packets_[0])), PMF_FLOW_OK);
  PmfBuffer *comment = buffer_of_packet(packets_[1]);
  PMF_BUFFER_TIMESTAMP(comment) = 5 * PMF_SECOND;
  PMF_BUFFER_DURATION(comment) = 7 * PMF_SECOND;
  PMF_BUFFER_OFFSET(comment) = 11;
  PMF_BUFFER_OFFSET_END(comment) = 13;
  PMF_BUFFER_FLAG_SET(comment, PMF_BUFFER_FLAG_DISCONT);
  ASSERT_EQ(pmf_pad_push(tag.src(), comment), PMF_FLOW_OK);
  ASSERT_EQ(pmf_pad_push(tag.src(), buffer_of_packet(packets_[2])), PMF_FLOW_OK);
  const auto out = tag.output();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 5 * PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[1]), 7 * PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_OFFSET(out[1]), 11u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[1]), 13u);
  EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(out[1]));
}

TEST_F(VorbisTagTest, AnEmptyOrUnreadableCommentHeaderBecomesOneWithoutTags) {
  const struct {
    const char *name;
    Bytes comment;
    const char *vendor;
  } rows[] = {
      {"empty", {}, "Plumora encoded vorbiscomment"},
      {"unreadable",
       {3, 'v', 'o', 'r', 'b', 'i', 's', 0xFF, 0xFF},
       "Plumora encoded vorbiscomment"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    pmf::test::CheckedElement tag("vorbistag");
    ASSERT_EQ(pmf_pad_push(tag.src(), buffer_of_packet(packets_[0])), PMF_FLOW_OK);
    ASSERT_EQ(pmf_pad_push(tag.src(), buffer_of_packet({row.comment, -1})), PMF_FLOW_OK);
    ASSERT_EQ(pmf_pad_push(tag.src(), buffer_of_packet(packets_[2])), PMF_FLOW_OK);
    const auto out = tag.output();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(comments_of(bytes_of(out[1])),
              std::make_pair(std::string("taglist"), std::string(row.vendor)));
    EXPECT_EQ(tag.first_error().first, 0u);
  }
}

}  // namespace
}  // namespace pmf::vorbis::test
