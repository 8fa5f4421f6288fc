// "rganalysis" on sox-made tracks: track gain and peak equal ffmpeg's replaygain within 0.1 dB
// and 1e-4; with num-tracks=2 the second track's tags add the album's, which equal ffmpeg's on
// both tracks together; a tagged track is skipped unless forced; the audio passes unchanged.
#include "tests/plugins-oskel/pmf/replaygain/rg_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace pmf::replaygain::test {
namespace {

using pmf::test::CheckedElement;
using pmf::test::TempDir;

// The peaks start at -1, which no real peak can be, so a tag that is missing fails the comparison
// instead of passing as silence.
struct Found {
  double track_gain = 0, track_peak = -1, album_gain = 0, album_peak = -1, reference = 0;
  bool album = false;
};

// The ReplayGain tag lists posted on |element|'s bus, oldest first.
std::vector<Found> found_tags(CheckedElement &element) {
  std::vector<Found> found;
  // The popped messages belong to this loop, which unrefs each one; the list parsed out of a
  // message is separate and is freed as well.
  for (PmfMessage *message : element.pop_messages(PMF_MESSAGE_TAG)) {
    PmfTagList *list = nullptr;
    pmf_message_parse_tag(message, &list);
    Found f;
    // Lists without a track gain are passed over, so the size of the result counts finished tracks
    // and not every tag message.
    if (pmf_tag_list_get_double(list, PMF_TAG_TRACK_GAIN, &f.track_gain)) {
      pmf_tag_list_get_double(list, PMF_TAG_TRACK_PEAK, &f.track_peak);
      pmf_tag_list_get_double(list, "replaygain-reference-level", &f.reference);
      // Set when gain and peak are both there; an album gain without its peak does not count as an
      // album result.
      f.album = pmf_tag_list_get_double(list, PMF_TAG_ALBUM_GAIN, &f.album_gain) &&
                pmf_tag_list_get_double(list, PMF_TAG_ALBUM_PEAK, &f.album_peak);
      found.push_back(f);
    }
    pmf_tag_list_free(list);
    pmf_message_unref(message);
  }
  return found;
}

// The name becomes part of the gtest test name, so it must be unique and made of letters and
// digits.
struct TrackCase {
  const char *name;
  std::vector<std::string> synth;
};

// The two noise tracks differ by a factor of ten, 20 dB, so the same kind of signal is measured at
// two distant levels.
const TrackCase kTrackCases[] = {
    {"PinkNoise", {"pinknoise", "vol", "0.3"}},
    {"LoudSine", {"sine", "440", "vol", "0.9"}},
    {"QuietPinkNoise", {"pinknoise", "vol", "0.03"}},
};

class TrackGain : public testing::TestWithParam<TrackCase> {};

TEST_P(TrackGain, EqualsFfmpeg) {
  TempDir dir;
  const std::string track = dir.path("track.raw");
  ASSERT_TRUE(make_track(track, GetParam().synth));
  const FfmpegGain want = ffmpeg_replaygain(track);

  CheckedElement analysis("rganalysis");
  // push_file finishes with an end of stream, and that is what makes the element post the track's
  // result; the tags can be collected straight after it.
  push_file(analysis, track);
  const std::vector<Found> found = found_tags(analysis);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].track_gain, want.gain, 0.1);
  EXPECT_NEAR(found[0].track_peak, want.peak, 1e-4);
  // The tag is read without checking the call, so a missing reference level stays 0 and fails
  // here.
  EXPECT_EQ(found[0].reference, 89.0);
  // "num-tracks" was not set, so a single track must not claim to be an album.
  EXPECT_FALSE(found[0].album);

  // Passthrough.
  std::vector<float> out;
  // Joined before comparing, so the test does not depend on how the output is divided into
  // buffers. The comparison is exact: even a rounding difference fails.
  for (PmfBuffer *buffer : analysis.output()) {
    const auto *data = reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer));
    out.insert(out.end(), data, data + PMF_BUFFER_SIZE(buffer) / sizeof(float));
  }
  EXPECT_EQ(out, read_raw<float>(track));
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackGain, testing::ValuesIn(kTrackCases),
                         [](const testing::TestParamInfo<TrackCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(RgAnalysis, TwoTracksGiveTheAlbum) {
  TempDir dir;
  const std::string first = dir.path("first.raw");
  const std::string second = dir.path("second.raw");
  const std::string both = dir.path("both.raw");
  ASSERT_TRUE(make_track(first, {"pinknoise", "vol", "0.2"}));
  // Tracks of different character and level, so that the album's gain can be told from that of
  // either track.
  ASSERT_TRUE(make_track(second, {"sine", "1000", "vol", "0.7"}));
  {
    // The files are headerless samples, so joining their bytes gives one valid longer track. The
    // block closes the stream, and thereby flushes it, before ffmpeg reads the file.
    std::ofstream out(both, std::ios::binary);
    for (const std::string &path : {first, second}) {
      std::ifstream in(path, std::ios::binary);
      out << in.rdbuf();
    }
  }
  const FfmpegGain want_first = ffmpeg_replaygain(first);
  const FfmpegGain want_second = ffmpeg_replaygain(second);
  const FfmpegGain want_album = ffmpeg_replaygain(both);

  CheckedElement analysis("rganalysis");
  // Set before any audio, since the element has to know during the first track that another
  // belongs to the same album.
  g_object_set(analysis.element(), "num-tracks", 2, nullptr);
  push_file(analysis, first);
  // The first track ended with an end of stream; the flush pair clears that state so that the
  // element takes buffers again. The album figures gathered so far must survive it.
  ASSERT_TRUE(pmf_pad_push_event(analysis.src(), pmf_event_new_flush_start()));
  ASSERT_TRUE(pmf_pad_push_event(analysis.src(), pmf_event_new_flush_stop()));
  push_file(analysis, second);
  const std::vector<Found> found = found_tags(analysis);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NEAR(found[0].track_gain, want_first.gain, 0.1);
  EXPECT_FALSE(found[0].album);
  EXPECT_NEAR(found[1].track_gain, want_second.gain, 0.1);
  EXPECT_NEAR(found[1].track_peak, want_second.peak, 1e-4);
  ASSERT_TRUE(found[1].album);
  EXPECT_NEAR(found[1].album_gain, want_album.gain, 0.1);
  EXPECT_NEAR(found[1].album_peak, want_album.peak, 1e-4);
  // Starts at -1 so that a failed read cannot pass for the expected 0. The property counts down
  // the tracks still to come, from 2 to 0.
  gint left = -1;
  g_object_get(analysis.element(), "num-tracks", &left, nullptr);
  EXPECT_EQ(left, 0);
}

// A track whose tags carry its gain and peak is left alone unless "forced" (the default).
TEST(RgAnalysis, TaggedTrackSkippedUnlessForced) {
  TempDir dir;
  const std::string track = dir.path("track.raw");
  ASSERT_TRUE(make_track(track, {"pinknoise", "vol", "0.3"}));
  // Each setting gets its own element, so no tags or results carry over from the other run.
  for (const gboolean forced : {gboolean{FALSE}, gboolean{TRUE}}) {
    CheckedElement analysis("rganalysis");
    // "message" makes the element report its result on the bus, which shows whether the analysis
    // ran at all.
    g_object_set(analysis.element(), "forced", forced, "message", TRUE, nullptr);
    // The values are arbitrary: their presence is what causes the skip. They have to arrive ahead
    // of the audio, and the event takes over the list, so it is not freed here.
    PmfTagList *tags = pmf_tag_list_new();
    pmf_tag_list_add(tags, PMF_TAG_MERGE_APPEND, PMF_TAG_TRACK_GAIN, 1.0, PMF_TAG_TRACK_PEAK, 0.5,
                     nullptr);
    ASSERT_TRUE(pmf_pad_push_event(analysis.src(), pmf_event_new_tag(tags)));
    push_file(analysis, track);
    const std::vector<PmfMessage *> elements = analysis.pop_messages(PMF_MESSAGE_ELEMENT);
    // One message for the whole track when forced, although the two seconds arrive in 22 buffers.
    EXPECT_EQ(elements.size(), forced ? 1u : 0u) << forced;
    for (PmfMessage *message : elements) {
      double gain = 0;
      EXPECT_TRUE(
          pmf_structure_get_double(pmf_message_get_structure(message), "track-gain", &gain));
      pmf_message_unref(message);
    }
  }
}

}  // namespace
}  // namespace pmf::replaygain::test
