// "oggmux": Vorbis from vorbisenc that oggdec decodes sample for sample; a still picture from
// theoraenc (repeated frames as empty packets) whose every packet arrives; FLAC from flacenc
// that ffmpeg and flacdec decode; Theora with Vorbis from a Matroska input, whose packets come
// out of the Ogg file unchanged, in pages interleaved by time, and which ffmpeg decodes.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/pmf-ffmpeg/pmf-libs/pmf/avmux/avmux_files.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::ogg::test {
namespace {

using pmf::avmux::test::expect_decodes;
using pmf::avmux::test::expect_same_packets;
using pmf::avmux::test::FileContents;
using pmf::avmux::test::media;
using pmf::avmux::test::read_file;

// vorbisenc's stream in Ogg: oggdec writes exactly the samples that went in (a WAV of 16-bit
// mono after its 44-byte header), and the last granule position says how many (the length
// libavformat reads).
TEST(OggMuxTest, VorbisencDecodesWithOggdec) {
  pmf::test::TempDir dir;
  const std::string ogg = dir.path() + "/tone.ogg";
  const std::string wav = dir.path() + "/tone.wav";
  {
    pmf::test::LaunchPipeline pipeline(
        "audiotestsrc num-buffers=50 samplesperbuffer=1024 ! audioconvert ! vorbisenc ! oggmux ! "
        "filesink name=sink location=" +
        ogg);
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  const gchar *argv[] = {"oggdec", "-Q", "-o", wav.c_str(), ogg.c_str(), nullptr};
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                           nullptr, nullptr, nullptr, nullptr, &status, nullptr));
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
  EXPECT_EQ(pmf::avmux::test::file_bytes(wav).size(), 44u + 50 * 1024 * 2);
  const FileContents got = read_file(ogg);
  ASSERT_EQ(got.streams.size(), 1u);
  EXPECT_EQ(got.streams[0].codec, "vorbis");
  EXPECT_NEAR(got.duration, 50 * 1024 / 44100.0, 0.001);
}

// A still picture: theoraenc repeats it with empty packets, and every one of them reaches the
// file: the last granule is at the last frame (the file lasts as long as its input).
TEST(OggMuxTest, RepeatedTheoraFramesAllArrive) {
  for (const int frames : {30, 70, 125}) {
    SCOPED_TRACE(frames);
    pmf::test::TempDir dir;
    const std::string ogg = dir.path() + "/still.ogg";
    {
      pmf::test::LaunchPipeline pipeline(
          "videotestsrc num-buffers=" + std::to_string(frames) +
          " ! video/x-raw-yuv,format=(fourcc)I420,width=320,height=240,framerate=25/1 ! "
          "theoraenc ! oggmux ! filesink location=" +
          ogg);
      ASSERT_EQ(pipeline.play_to_end(), "");
    }
    // libavformat skips empty packets when reading: the last granule tells.
    EXPECT_NEAR(read_file(ogg).duration, frames / 25.0, 0.001);
  }
}

// flacenc's stream in Ogg: ffmpeg and the tree's own flacdec decode every sample.
TEST(OggMuxTest, FlacencDecodesWithFfmpegAndFlacdec) {
  pmf::test::TempDir dir;
  const std::string ogg = dir.path() + "/tone.ogg";
  {
    pmf::test::LaunchPipeline pipeline(
        "audiotestsrc num-buffers=20 samplesperbuffer=1024 ! audioconvert ! "
        "audio/x-raw-int,width=16,depth=16 ! flacenc ! oggmux ! "
        "filesink location=" +
        ogg);
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  expect_decodes(ogg);
  EXPECT_EQ(pmf::test::ffprobe_entry(ogg, "a", "stream=codec_name,sample_rate"), "flac,44100");
  EXPECT_NEAR(read_file(ogg).duration, 20 * 1024 / 44100.0, 0.001);
  pmf::test::LaunchPipeline pipeline("filesrc location=" + ogg +
                                     " ! oggdemux ! flacdec ! fakesink name=sink");
  EXPECT_EQ(pipeline.play_to_end(), "");
}

struct RemuxCase {
  const char *name;
  const char *input;
  std::vector<std::string> pads;
};

class OggRemuxTest : public ::testing::TestWithParam<RemuxCase> {};

// Every packet of the input is in the Ogg file with its bytes and time; pages of different
// streams follow each other in time order within the muxer's delays.
TEST_P(OggRemuxTest, PacketsSurviveInterleaved) {
  const RemuxCase &c = GetParam();
  pmf::test::TempDir dir;
  const std::string output = dir.path() + "/out.ogg";
  {
    std::string desc =
        "filesrc location=" + media(c.input) +
        " ! matroskademux name=d oggmux name=m ! filesink name=sink location=" + output;
    for (const std::string &pad : c.pads)
      desc +=
          " d." + pad + " ! queue max-size-time=0 max-size-buffers=0 max-size-bytes=0 ! m.sink_%d";
    pmf::test::LaunchPipeline pipeline(desc);
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  const FileContents want = read_file(media(c.input));
  const FileContents got = read_file(output);
  EXPECT_EQ(got.format, "ogg");
  expect_same_packets(got, want, true);  // the demuxer starts the streams at zero
  // No packet comes more than the muxer's delays (0.5 s each) after a later one of another
  // stream.
  std::map<int, int64_t> latest;
  for (const auto &[stream, time] : got.order) {
    for (const auto &[other, other_time] : latest) {
      if (other != stream) {
        EXPECT_GT(time, other_time - 1000000) << "stream " << stream;
      }
    }
    latest[stream] = std::max(latest[stream], time);
  }
  expect_decodes(output);
}

std::string remux_name(const ::testing::TestParamInfo<RemuxCase> &param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, OggRemuxTest,
                         ::testing::Values(RemuxCase{
                             "TheoraVorbis", "theora-vorbis.mkv", {"video_00", "audio_00"}}),
                         remux_name);

}  // namespace
}  // namespace pmf::ogg::test
