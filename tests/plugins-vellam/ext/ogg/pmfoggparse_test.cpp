// "oggparse" in real pipelines on files written by ffmpeg and oggenc: the pages it pushes are
// the file's bytes, the chain's header pages come first and stand in the caps, data pages are
// timed; damaged input is resynchronised, chained files give new headers, and what it pushes
// plays through the demuxer and decoders.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <pmf/pmf.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::ogg::test {
namespace {

using pmf::MiniObjectRef;
using pmf::test::CapturePipeline;

std::string media(const std::string &name) {
  return std::string(PMF_OGG_MEDIA_DIR) + "/" + name;
}

// The pages |path| gives through oggparse, after a run to the end without error.
std::vector<MiniObjectRef<PmfBuffer>> parse_file(const std::string &path) {
  CapturePipeline pipeline("filesrc location=\"" + path + "\" ! oggparse");
  EXPECT_EQ(pipeline.play_to_end(), "");
  return pipeline.buffers();
}

std::vector<guint8> joined(const std::vector<MiniObjectRef<PmfBuffer>> &buffers) {
  std::vector<guint8> out;
  for (const auto &buffer : buffers)
    out.insert(out.end(), PMF_BUFFER_DATA(buffer.get()),
               PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  return out;
}

// One buffer read as an Ogg page: whether it is exactly one page with a good checksum.
bool is_one_page(PmfBuffer *buffer, ogg_page *page, ogg_sync_state *sync) {
  ogg_sync_reset(sync);
  char *space = ogg_sync_buffer(sync, long(PMF_BUFFER_SIZE(buffer)));
  memcpy(space, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  ogg_sync_wrote(sync, long(PMF_BUFFER_SIZE(buffer)));
  return ogg_sync_pageseek(sync, page) == long(PMF_BUFFER_SIZE(buffer));
}

// The header packets of every logical stream in a list of pages.
guint count_packets(const std::vector<PmfBuffer *> &pages) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  std::map<int, ogg_stream_state> streams;
  guint packets = 0;
  for (PmfBuffer *buffer : pages) {
    ogg_page page;
    EXPECT_TRUE(is_one_page(buffer, &page, &sync));
    const int serial = ogg_page_serialno(&page);
    if (!streams.count(serial))
      ogg_stream_init(&streams[serial], serial);
    ogg_stream_pagein(&streams[serial], &page);
    ogg_packet packet;
    while (ogg_stream_packetout(&streams[serial], &packet) == 1)
      packets++;
  }
  for (auto &[serial, state] : streams)
    ogg_stream_clear(&state);
  ogg_sync_clear(&sync);
  return packets;
}

struct FileCase {
  const char *file;
  guint header_packets;  // of all its streams
  bool video;
};

class OggParseFileTest : public ::testing::TestWithParam<FileCase> {};

// Every byte comes out, page by page; the header pages lead, flagged and listed in the caps'
// "streamheader"; data pages carry their granule positions and times up to the file's end.
TEST_P(OggParseFileTest, PagesHeadersAndTimes) {
  const FileCase &c = GetParam();
  const std::vector<guint8> file = pmf::test::read_file(media(c.file));
  const auto buffers = parse_file(media(c.file));
  ASSERT_FALSE(buffers.empty());
  EXPECT_EQ(joined(buffers), file);
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(buffers.front().get(), PMF_BUFFER_FLAG_DISCONT));

  PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(buffers.back().get()), 0);
  EXPECT_STREQ(pmf_structure_get_name(s), "application/ogg");
  const GValue *array = pmf_structure_get_value(s, "streamheader");
  ASSERT_NE(array, nullptr);
  const guint n = pmf_value_array_get_size(array);
  std::vector<PmfBuffer *> headers;
  for (guint i = 0; i < n; i++) {
    PmfBuffer *header = pmf_value_get_buffer(pmf_value_array_get_value(array, i));
    ASSERT_LT(i, buffers.size());
    PmfBuffer *pushed = buffers[i].get();
    EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(pushed, PMF_BUFFER_FLAG_IN_CAPS)) << i;
    ASSERT_EQ(PMF_BUFFER_SIZE(pushed), PMF_BUFFER_SIZE(header));
    EXPECT_EQ(memcmp(PMF_BUFFER_DATA(pushed), PMF_BUFFER_DATA(header), PMF_BUFFER_SIZE(header)), 0);
    headers.push_back(header);
  }
  EXPECT_EQ(count_packets(headers), c.header_packets);

  ogg_sync_state sync;
  ogg_sync_init(&sync);
  gint64 last_time = -1;
  guint delta = 0, key = 0;
  for (size_t i = n; i < buffers.size(); i++) {
    PmfBuffer *buffer = buffers[i].get();
    ogg_page page;
    ASSERT_TRUE(is_one_page(buffer, &page, &sync)) << i;
    EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS)) << i;
    const gint64 granule = ogg_page_granulepos(&page);
    if (granule < 0) {
      EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(buffer)) << i;
      continue;
    }
    EXPECT_EQ(gint64(PMF_BUFFER_OFFSET_END(buffer)), granule) << i;
    ASSERT_TRUE(PMF_BUFFER_TIMESTAMP_IS_VALID(buffer)) << i;
    last_time = MAX(last_time, gint64(PMF_BUFFER_TIMESTAMP(buffer)));
    (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT) ? delta : key)++;
  }
  ogg_sync_clear(&sync);
  // The files last 8 s.
  EXPECT_NEAR(double(last_time) / PMF_SECOND, 8.0, 0.1);
  EXPECT_GT(key, 0u);
  if (c.video)
    EXPECT_GT(delta, 0u);
  else
    EXPECT_EQ(delta, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, OggParseFileTest,
                         ::testing::Values(FileCase{"vorbis.ogg", 3, false},
                                           FileCase{"oggenc.ogg", 3, false},
                                           FileCase{"opus.opus", 2, false},
                                           FileCase{"speex.spx", 2, false},
                                           FileCase{"theora-vorbis.ogv", 6, true}),
                         [](const ::testing::TestParamInfo<FileCase> &info) {
                           std::string name = info.param.file;
                           for (char &ch : name)
                             if (!g_ascii_isalnum(ch))
                               ch = '_';
                           return name;
                         });

// Bytes before the first page and a damaged page in the middle are dropped; each page after
// them is a discontinuity, and every page that comes out is whole with a good checksum.
TEST(OggParseTest, ResynchronisesAfterDamage) {
  std::vector<guint8> file = pmf::test::read_file(media("vorbis.ogg"));
  const size_t middle = file.size() / 2;
  file[middle] ^= 0x55;
  std::vector<guint8> damaged(777, 0x4F);  // "OOO...": no page
  damaged.insert(damaged.end(), file.begin(), file.end());
  pmf::test::TempDir dir;
  const std::string path =
      dir.write_file("damaged.ogg", std::string(damaged.begin(), damaged.end()));
  const auto buffers = parse_file(path);
  ASSERT_GT(buffers.size(), 4u);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  guint disconts = 0;
  size_t bytes = 0;
  for (const auto &buffer : buffers) {
    ogg_page page;
    EXPECT_TRUE(is_one_page(buffer.get(), &page, &sync));
    bytes += PMF_BUFFER_SIZE(buffer.get());
    if (PMF_BUFFER_FLAG_IS_SET(buffer.get(), PMF_BUFFER_FLAG_DISCONT))
      disconts++;
  }
  ogg_sync_clear(&sync);
  EXPECT_EQ(disconts, 2u);
  // One page (at most 64 KiB) is lost.
  EXPECT_LT(bytes, file.size());
  EXPECT_GT(bytes + 65536, file.size());
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffers.front().get()), 777u);
}

// A chained file: each chain's headers go out with caps of their own.
TEST(OggParseTest, ChainedFileGivesEachChainItsHeaders) {
  const auto buffers = parse_file(media("chained.ogg"));
  EXPECT_EQ(joined(buffers), pmf::test::read_file(media("chained.ogg")));
  std::vector<PmfCaps *> caps;
  guint in_caps = 0;
  for (const auto &buffer : buffers) {
    PmfCaps *c = PMF_BUFFER_CAPS(buffer.get());
    if (caps.empty() || !pmf_caps_is_equal(caps.back(), c))
      caps.push_back(c);
    if (PMF_BUFFER_FLAG_IS_SET(buffer.get(), PMF_BUFFER_FLAG_IN_CAPS))
      in_caps++;
  }
  ASSERT_EQ(caps.size(), 2u);
  for (PmfCaps *c : caps) {
    const GValue *array = pmf_structure_get_value(pmf_caps_get_structure(c, 0), "streamheader");
    ASSERT_NE(array, nullptr);
    EXPECT_GE(pmf_value_array_get_size(array), 2u);
  }
  EXPECT_GE(in_caps, 4u);
}

// What the parser pushes is a stream the demuxer and the decoders play to its end.
TEST(OggParseTest, PlaysThroughTheDemuxer) {
  pmf::test::LaunchPipeline pipeline(
      "filesrc location=\"" + media("theora-vorbis.ogv") +
      "\" ! oggparse ! oggdemux name=d d. ! queue ! theoradec ! fakesink d. ! queue ! vorbisdec "
      "! fakesink name=sink");
  EXPECT_EQ(pipeline.play_to_end(), "");
}

// Input with no page at all ends in an error that says so.
TEST(OggParseTest, NoPageIsAnError) {
  pmf::test::TempDir dir;
  const std::string path = dir.write_file("none.ogg", std::string(5000, 'x'));
  CapturePipeline pipeline("filesrc location=\"" + path + "\" ! oggparse");
  EXPECT_NE(pipeline.play_to_end(), "");
  EXPECT_TRUE(pipeline.buffers().empty());
}

}  // namespace
}  // namespace pmf::ogg::test
