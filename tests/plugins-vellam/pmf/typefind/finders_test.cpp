// Each finder against small hand-built streams: the right caps win, and how sure the winner is
// follows how much of the stream agrees.
#include "plugins-vellam/pmf/typefind/finders.h"

#include <gtest/gtest.h>

#include <string_view>

#include "tests/plugins-vellam/pmf/typefind/fixtures.h"

namespace pmf::typefind::test {
namespace {

using namespace std::literals;

class FindType : public ::testing::TestWithParam<Case> {};

TEST_P(FindType, RecognisesTheFormat) {
  const Case &c = GetParam();
  for (bool length_known : {true, false}) {
    SCOPED_TRACE(length_known ? "length known" : "length unknown");
    TypeFound found = find_type(c.data, length_known);
    EXPECT_TRUE(same_caps(found.caps, c.caps))
        << "found \"" << found.caps << "\" by " << (found.finder ? found.finder->name : "none");
    EXPECT_TRUE(within_declared_caps(found));
    EXPECT_GE(found.probability, c.min_probability);
  }
}

INSTANTIATE_TEST_SUITE_P(HandBuilt, FindType, ::testing::ValuesIn(hand_built_cases()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// How sure a finder is, run on its own.
guint probability_of(void (*find)(Probe &), const Bytes &data, bool length_known = true) {
  MemoryProbe probe(data, length_known);
  find(probe);
  return probe.probability();
}

TEST(FrameSync, MoreFramesInSyncMakeASurerSuggestion) {
  struct Format {
    const char *name;
    void (*find)(Probe &);
    Bytes frame;
  };
  const Format formats[] = {
      {"mpeg audio", find_mpeg_audio, mp3_frame(3)},
      {"adts", find_aac_adts, adts_frame(4)},
      {"ac3", find_ac3, ac3_frame()},
      {"dts", find_dts, dts_frame()},
      {"mpegts", find_mpeg_ts, ts_packet(188)},
  };
  for (const Format &format : formats) {
    SCOPED_TRACE(format.name);
    // Followed by garbage, so that the chain does not end with the stream.
    Bytes tail = filler(64, 0x11);
    guint one = probability_of(format.find, format.frame + tail);
    guint four = probability_of(format.find, repeat(format.frame, 4) + tail);
    guint many = probability_of(format.find, repeat(format.frame, 20) + tail);
    EXPECT_LE(one, kPossible);
    EXPECT_LT(one, four);
    EXPECT_LT(four, many);
    EXPECT_GE(many, kNearlyCertain);
  }
}

TEST(FrameSync, AChainFoundLaterCountsLessThanOneAtTheStart) {
  Bytes frames = repeat(mp3_frame(3), 8);
  guint at_start = probability_of(find_mpeg_audio, frames);
  guint later = probability_of(find_mpeg_audio, filler(700, 0x11) + frames);
  EXPECT_GT(later, kPossible);
  EXPECT_LT(later, kLikely);
  EXPECT_GE(at_start, kNearlyCertain);
}

TEST(FrameSync, AShortStreamOfWholeFramesIsConvincing) {
  // Three frames and nothing else, the length known: the stream ends where the last frame
  // does, which a chance match seldom manages.
  Bytes frames = repeat(mp3_frame(3), 3);
  EXPECT_GT(probability_of(find_mpeg_audio, frames, true),
            probability_of(find_mpeg_audio, frames + filler(10, 0x11), true));
}

TEST(FrameSync, ChangingStreamParametersBreakTheChain) {
  // Layer III frames alternating with layer II ones are not one stream.
  Bytes mixed = repeat(mp3_frame(3) + mp3_frame(2), 5);
  EXPECT_LE(probability_of(find_mpeg_audio, mixed), kPossible);
}

TEST(TransportStream, ASingleLostSyncByteIsNotAStream) {
  Bytes packets = repeat(ts_packet(188), 3) + filler(188, 0x11) + repeat(ts_packet(188), 3);
  EXPECT_EQ(probability_of(find_mpeg_ts, packets), 0u);
}

TEST(Elementary, VideoInsideASystemStreamIsTheSystemStream) {
  // A program stream whose video packet carries a sequence header and pictures.
  Bytes video = mpeg1_video_start() + repeat(mpeg_video_picture(), 5);
  Bytes pack =
      Bytes{0x00, 0x00, 0x01, 0xba, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xc3, 0xf8} +
      Bytes{0x00,
            0x00,
            0x01,
            0xe0,
            static_cast<guint8>(video.size() >> 8),
            static_cast<guint8>(video.size() & 0xff)} +
      video;
  Bytes stream = repeat(pack, 4);
  EXPECT_EQ(probability_of(find_mpeg_video, stream), 0u);
  EXPECT_EQ(probability_of(find_mpeg4_video, stream), 0u);
  EXPECT_EQ(probability_of(find_h264, stream), 0u);
  TypeFound found = find_type(stream);
  EXPECT_TRUE(same_caps(found.caps, "video/mpeg, systemstream=(boolean)true, mpegversion=(int)2"))
      << found.caps;
}

TEST(Elementary, VideoCodecsAreNotMistakenForEachOther) {
  const Bytes mpeg1 = mpeg1_video_start() + repeat(mpeg_video_picture(), 5);
  const Bytes mpeg4 = mpeg4_video_start() + repeat(mpeg4_video_plane(), 5);
  const Bytes h264 = h264_start() + repeat(h264_slice(), 10);
  EXPECT_EQ(probability_of(find_mpeg4_video, mpeg1), 0u);
  EXPECT_EQ(probability_of(find_h264, mpeg1), 0u);
  EXPECT_EQ(probability_of(find_mpeg_video, mpeg4), 0u);
  EXPECT_EQ(probability_of(find_h264, mpeg4), 0u);
  EXPECT_EQ(probability_of(find_mpeg_video, h264), 0u);
  EXPECT_EQ(probability_of(find_mpeg4_video, h264), 0u);
}

TEST(Text, FormatsWrittenAsTextBeatPlainText) {
  for (const Case &c : hand_built_cases()) {
    std::string_view caps(c.caps);
    if (caps.starts_with("application/x-subtitle") || caps == "application/sdp" ||
        caps == "image/svg+xml") {
      EXPECT_GT(find_type(c.data).probability, probability_of(find_plain_text, c.data)) << c.name;
    }
  }
}

TEST(Text, BinaryIsNotText) {
  EXPECT_EQ(probability_of(find_plain_text, bytes("text with a \0 zero byte"sv)), 0u);
  EXPECT_EQ(probability_of(find_plain_text, bytes("caf\xc3")), 0u);  // cut at the end
  EXPECT_EQ(probability_of(find_plain_text, bytes("\xff\xfe not UTF-8")), 0u);
  // A window cut from a longer stream may end inside a character.
  Bytes long_text = repeat(bytes("Grüße "), 1000);
  EXPECT_GE(probability_of(find_plain_text, long_text, false), kPossible);
}

}  // namespace
}  // namespace pmf::typefind::test
