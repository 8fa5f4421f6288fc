// Remuxing as users do, on files ffmpeg makes: MP4 and Matroska of H.264 (with B-frames) and
// AAC into a transport stream through h264parse (whose pictures carry rising decode times),
// and that stream back into MP4; AAC with an edit list's start into MP4 and QuickTime; Ogg of
// Theora and Vorbis into Matroska; Matroska Opus into Matroska. ffmpeg decodes each result to
// the same pictures and sound as the source.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_aac_priming.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::avmux::test {
namespace {

// The checksums of the decoded frames of |path|'s first stream of |kind| ("v" or "a"), as
// ffmpeg's framemd5 lists them.
std::vector<std::string> frame_sums(const std::string &path, const std::string &kind) {
  const std::string out = pmf::test::run_tool({"ffmpeg", "-nostdin", "-v", "error", "-i", path,
                                               "-map", "0:" + kind + ":0", "-f", "framemd5", "-"});
  std::vector<std::string> sums;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    sums.push_back(line.substr(line.rfind(',') + 1));
  }
  return sums;
}

// The pictures of |got| are those of |want|, in order; its sound frames are |want|'s, give or
// take a priming frame at the start that one container trims and another does not.
void expect_same_frames(const std::string &got, const std::string &want) {
  const std::vector<std::string> want_video = frame_sums(want, "v");
  ASSERT_FALSE(want_video.empty());
  EXPECT_EQ(frame_sums(got, "v"), want_video) << got;
  const std::vector<std::string> want_audio = frame_sums(want, "a");
  const std::vector<std::string> got_audio = frame_sums(got, "a");
  ASSERT_GT(want_audio.size(), 4u);
  ASSERT_GT(got_audio.size(), 4u);
  // The frames after the first two of the shorter list appear in the longer one in a row.
  const auto &shorter = got_audio.size() < want_audio.size() ? got_audio : want_audio;
  const auto &longer = got_audio.size() < want_audio.size() ? want_audio : got_audio;
  const auto found =
      std::search(longer.begin(), longer.end(), shorter.begin() + 2, shorter.end() - 1);
  EXPECT_NE(found, longer.end()) << got << " and " << want << " decode to other sound";
  EXPECT_LE(longer.size() - shorter.size(), 2u) << got;
}

// ffmpeg's H.264 (two B-frames) and AAC in |path|.
void make_h264_aac(const std::string &path) {
  pmf::test::run_ffmpeg_tool({"-f",
                              "lavfi",
                              "-i",
                              "testsrc=size=176x144:rate=25",
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=frequency=440:sample_rate=44100",
                              "-t",
                              "1",
                              "-c:v",
                              "libx264",
                              "-x264-params",
                              "bframes=2:b-adapt=0",
                              "-g",
                              "12",
                              "-pix_fmt",
                              "yuv420p",
                              "-c:a",
                              "aac",
                              "-b:a",
                              "64k",
                              path});
}

constexpr const char *kToTs =
    " name=d mpegtsmux name=m ! filesink location=%o "
    "d. ! video/x-h264 ! queue ! h264parse ! video/x-h264,stream-format=byte-stream ! m. "
    "d. ! audio/mpeg ! queue ! m.";

std::string launch(const std::string &input, const std::string &demuxer, std::string tail,
                   const std::string &output) {
  tail.replace(tail.find("%o"), 2, output);
  return "filesrc location=" + input + " ! " + demuxer + tail;
}

void play(const std::string &description) {
  pmf::test::LaunchPipeline pipeline(description);
  ASSERT_EQ(pipeline.play_to_end(), "") << description;
}

// The transport stream's pictures carry decode times (in their PES headers, where they differ
// from the presentation times, as B-frames make them) that rise from picture to picture.
void expect_decode_times(const std::string &ts) {
  const std::string out =
      pmf::test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "packet=pts,dts", "-of", "csv=p=0", ts});
  std::istringstream lines(out);
  long long last = -1;
  int reordered = 0, pictures = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty())
      continue;
    pictures++;
    long long pts = -1, dts = -1;
    ASSERT_EQ(sscanf(line.c_str(), "%lld,%lld", &pts, &dts), 2) << line;
    EXPECT_GT(dts, last) << "picture " << pictures << ": " << line;
    reordered += pts != dts;
    last = dts;
  }
  EXPECT_GT(pictures, 20);
  EXPECT_GT(reordered, 0);
}

struct SourceCase {
  const char *name;
  const char *extension;
  const char *demuxer;
};

class H264AacRemux : public ::testing::TestWithParam<SourceCase> {};

// To a transport stream and from it back into MP4: both decode to the source's frames.
TEST_P(H264AacRemux, ToTransportStreamAndBack) {
  const SourceCase &c = GetParam();
  pmf::test::TempDir dir;
  const std::string source = dir.path(std::string("source.") + c.extension);
  const std::string ts = dir.path("remuxed.ts");
  const std::string back = dir.path("back.mp4");
  make_h264_aac(source);
  play(launch(source, c.demuxer, kToTs, ts));
  expect_same_frames(ts, source);
  expect_decode_times(ts);
  play(launch(ts, "mpegtsdemux",
              " name=d mp4mux name=m ! filesink location=%o "
              "d. ! video/x-h264 ! queue ! h264parse ! video/x-h264,stream-format=avc ! m. "
              "d. ! audio/mpeg ! queue ! aacparse ! m.",
              back));
  expect_same_frames(back, source);
}

INSTANTIATE_TEST_SUITE_P(Sources, H264AacRemux,
                         ::testing::Values(SourceCase{"mp4", "mp4", "qtdemux"},
                                           SourceCase{"mkv", "mkv", "matroskademux"}),
                         [](const auto &info) { return std::string(info.param.name); });

// AAC whose edit list starts the track after the encoder's priming (1024 samples, and 2112:
// more than one frame) keeps its start through qtdemux into the ISO and QuickTime muxers:
// ffmpeg decodes the result to the source's samples exactly.
TEST(AacRemux, EditListStartSurvivesRemuxing) {
  pmf::test::TempDir dir;
  for (const std::string &source : pmf::test::make_primed_aac_files(dir)) {
    const std::string want = dir.path("want.raw");
    pmf::test::run_ffmpeg_tool({"-i", source, "-f", "s16le", want});
    for (const char *muxer : {"mp4mux", "qtmux"}) {
      SCOPED_TRACE(source + " into " + muxer);
      const std::string out = dir.path(std::string("remuxed.") + muxer);
      const std::string got = dir.path("got.raw");
      play(launch(source, "qtdemux",
                  std::string(" name=d ") + muxer +
                      " name=m ! filesink location=%o d. ! queue ! audio/mpeg ! m.",
                  out));
      pmf::test::run_ffmpeg_tool({"-i", out, "-f", "s16le", got});
      const pmf::test::Bytes decoded = pmf::test::read_file(got);
      EXPECT_EQ(decoded.size(), pmf::test::read_file(want).size());
      EXPECT_TRUE(decoded == pmf::test::read_file(want));
    }
  }
}

// Ogg of Theora and Vorbis into Matroska decodes to the same frames.
TEST(OggRemux, TheoraAndVorbisIntoMatroska) {
  pmf::test::TempDir dir;
  const std::string source = dir.path("source.ogg");
  const std::string mkv = dir.path("remuxed.mkv");
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi",
                              "-i", "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:v",
                              "libtheora", "-c:a", "libvorbis", source});
  play(launch(source, "oggdemux",
              " name=d matroskamux name=m ! filesink location=%o "
              "d. ! queue ! video/x-theora ! m. d. ! queue ! audio/x-vorbis ! m.",
              mkv));
  expect_same_frames(mkv, source);
}

// ffmpeg's Matroska Opus through the demuxer into matroskamux: the encoder's delay (CodecDelay)
// and the last frame's padding (DiscardPadding) stay marked, so that ffmpeg decodes the copy to
// the source's sound, sample for sample, and the copy lasts as long as ffmpeg's own stream copy.
TEST(RemuxFrames, MatroskaOpusKeepsItsDelayAndPadding) {
  pmf::test::TempDir dir;
  const std::string source = dir.path("source.mka"), copy = dir.path("copy.mka");
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
                              "0.5", "-c:a", "libopus", source});
  play(launch(source, "matroskademux",
              " name=d matroskamux name=m ! filesink location=%o d. ! queue ! audio/x-opus ! m.",
              copy));
  const auto decoded = [&](const std::string &path) {
    const std::string raw = path + ".raw";
    pmf::test::run_ffmpeg_tool({"-i", path, "-f", "s16le", raw});
    return pmf::test::read_file(raw);
  };
  const pmf::test::Bytes want = decoded(source), got = decoded(copy);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  const auto duration = [](const std::string &path) {
    return pmf::test::run_tool(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  };
  const std::string ffmpeg_copy = dir.path("ffmpeg-copy.mka");
  pmf::test::run_ffmpeg_tool({"-i", source, "-c", "copy", ffmpeg_copy});
  EXPECT_EQ(duration(copy), duration(ffmpeg_copy));
}

}  // namespace
}  // namespace pmf::avmux::test
