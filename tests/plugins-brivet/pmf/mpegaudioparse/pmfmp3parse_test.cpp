// The element on hand-built streams: framing, timestamps, caps, tags, errors and held events.
#include "tests/plugins-brivet/pmf/mpegaudioparse/harness.h"

namespace {

using namespace pmf::mpegaudioparse::testing;
using Mp3ParseTest = Mp3ParseHarness;

TEST_F(Mp3ParseTest, FramesAStreamAfterGarbageWithTimestampsAndCaps) {
  std::vector<guint8> stream = {0xFF, 0xFB, 0x12, 'j', 'u', 'n', 'k'};
  std::vector<guint8> frames = cbr_stream(10);
  stream.insert(stream.end(), frames.begin(), frames.end());
  push_segment();
  ASSERT_EQ(push(stream), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos()));

  std::vector<PmfBuffer *> out = output();
  // Once in sync, frames pass without waiting for their successors.
  ASSERT_EQ(out.size(), 10u);
  // The first frame is stamped with the time of its byte offset at its bitrate: 7 bytes at
  // 128 kbit/s; the parser counts on from there.
  const PmfClockTime first = 7 * 8 * PMF_SECOND / 128000;
  for (guint i = 0; i < out.size(); ++i) {
    EXPECT_EQ(PMF_BUFFER_SIZE(out[i]), kFrameLength) << i;
    EXPECT_EQ(PMF_BUFFER_OFFSET(out[i]), 7 + i * kFrameLength) << i;
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), first + i * kFrameDuration) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), kFrameDuration) << i;
  }
  PmfCaps *caps = PMF_BUFFER_CAPS(out[0]);
  ASSERT_NE(caps, nullptr);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint layer = 0, rate = 0, channels = 0, version = 0;
  gboolean parsed = FALSE;
  EXPECT_TRUE(pmf_structure_get_int(s, "layer", &layer));
  EXPECT_TRUE(pmf_structure_get_int(s, "rate", &rate));
  EXPECT_TRUE(pmf_structure_get_int(s, "channels", &channels));
  EXPECT_TRUE(pmf_structure_get_int(s, "mpegaudioversion", &version));
  EXPECT_TRUE(pmf_structure_get_boolean(s, "parsed", &parsed));
  EXPECT_EQ(layer, 3);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(version, 1);
  EXPECT_TRUE(parsed);
  // The bitrate property reads bits per second.
  gint bitrate = 0;
  g_object_get(element_, "bitrate", &bitrate, NULL);
  EXPECT_EQ(bitrate, 128000);
  EXPECT_EQ(error_text(), "");
}

TEST_F(Mp3ParseTest, SkipDropsTheFirstFrames) {
  g_object_set(element_, "skip", 3, NULL);
  push_segment();
  ASSERT_EQ(push(cbr_stream(8)), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 5u);
  // The first frame pushed is stamped with the time of its offset at the average bitrate.
  const PmfClockTime first = 3 * kFrameLength * 8 * PMF_SECOND / 128000;
  EXPECT_EQ(PMF_BUFFER_OFFSET(out[0]), 3 * kFrameLength);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), first);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), first + kFrameDuration);
  gint skip = -1;
  g_object_get(element_, "skip", &skip, NULL);
  EXPECT_EQ(skip, 0);
}

TEST_F(Mp3ParseTest, FirstUpstreamTimestampStampsTheFirstFrame) {
  push_segment();
  ASSERT_EQ(push(cbr_stream(4), 2000, 10 * PMF_SECOND), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), PmfClockTime(10 * PMF_SECOND));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 10 * PMF_SECOND + kFrameDuration);
}

TEST_F(Mp3ParseTest, OneWholeFrameIsEmittedAtEndOfStream) {
  push_segment();
  ASSERT_EQ(push(cbr_stream(1)), PMF_FLOW_OK);
  EXPECT_TRUE(output().empty());
  EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos()));
  EXPECT_EQ(output().size(), 1u);
  EXPECT_EQ(error_text(), "");
}

TEST_F(Mp3ParseTest, EndOfStreamWithoutFramesIsAnErrorAfterTheSegment) {
  push_segment();
  std::vector<guint8> junk(1000, 0x55);
  ASSERT_EQ(push(junk), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos()));
  EXPECT_EQ(error_text(), "No valid frames found before end of stream");
  ASSERT_EQ(received_events.size(), 2u);
  EXPECT_EQ(PMF_EVENT_TYPE(received_events[0]), PMF_EVENT_NEWSEGMENT);
  EXPECT_EQ(PMF_EVENT_TYPE(received_events[1]), PMF_EVENT_EOS);
}

TEST_F(Mp3ParseTest, GivesUpAfterTwoMebibytesWithoutSync) {
  push_segment();
  // Headers that pass the static checks but never have successors.
  std::vector<guint8> junk(2 * 1024 * 1024 + 8192, 0);
  guint32 header = make_header(HeaderFields{});
  for (std::size_t at = 0; at + 4 <= junk.size(); at += 64)
    for (int i = 0; i < 4; ++i)
      junk[at + i] = guint8(header >> (24 - 8 * i));
  EXPECT_EQ(push(junk, 65536), PMF_FLOW_ERROR);
  EXPECT_EQ(error_text(), "Failed to parse stream");
}

TEST_F(Mp3ParseTest, PostsCodecCrcChannelModeAndBitrateTags) {
  push_segment();
  HeaderFields fields;
  fields.protection = 0;
  fields.channel_mode = 1;
  ASSERT_EQ(push(cbr_stream(4, fields)), PMF_FLOW_OK);
  EXPECT_EQ(tag_values(PMF_TAG_AUDIO_CODEC),
            std::vector<std::string>{"MPEG 1 Audio, Layer 3 (MP3)"});
  EXPECT_EQ(tag_values("has-crc"), std::vector<std::string>{"TRUE"});
  EXPECT_EQ(tag_values("channel-mode"), std::vector<std::string>{"joint-stereo"});
  EXPECT_EQ(tag_values(PMF_TAG_BITRATE), std::vector<std::string>{"128000"});
}

TEST_F(Mp3ParseTest, HeldEventsFollowTheSegmentBeforeTheFirstFrame) {
  push_segment();
  PmfTagList *tags = pmf_tag_list_new();
  pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE, "held", NULL);
  EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_tag(tags)));
  EXPECT_TRUE(received_events.empty());
  ASSERT_EQ(push(cbr_stream(3)), PMF_FLOW_OK);
  // The codec and frame tags are announced as the first frame is found, then the segment and
  // the held tag event go out ahead of the frame.
  std::size_t n = received_events.size();
  ASSERT_GE(n, 3u);
  EXPECT_EQ(PMF_EVENT_TYPE(received_events[n - 2]), PMF_EVENT_NEWSEGMENT);
  EXPECT_EQ(PMF_EVENT_TYPE(received_events[n - 1]), PMF_EVENT_TAG);
  EXPECT_EQ(tag_values(PMF_TAG_TITLE), std::vector<std::string>{"held"});
}

}  // namespace
