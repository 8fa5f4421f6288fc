// The libavformat muxers through their modules: files ffmpeg wrote, played through our
// demuxers into the muxers, read back with libavformat (streams, codecs, every packet's bytes,
// time and key flag against the input) and decoded whole by ffmpeg; MP4 with the index at the
// end, at the start and fragmented; layouts for downstream that does not seek; the camera
// bins' QuickTime of JPEG and 16-bit PCM; caps outside the templates refused.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "tests/pmf-ffmpeg/pmf-libs/pmf/avmux/avmux_files.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::avmux::test {
namespace {

struct RemuxCase {
  const char *name;
  const char *input;
  const char *demuxer;
  const char *muxer;  // factory and properties
  std::vector<std::string> pads;
  const char *extension;
  const char *format;  // libavformat's input format name of the output
  bool start_shifts;   // the layout moves each stream's start (see expect_same_packets)
  bool has_duration;   // the file says how long it lasts
};

class RemuxTest : public ::testing::TestWithParam<RemuxCase> {};

// The packets that went in come out of the muxed file unchanged, ffmpeg decodes all of it,
// and the streams last as long as the input's.
TEST_P(RemuxTest, PacketsSurviveAndDecode) {
  const RemuxCase &c = GetParam();
  pmf::test::TempDir dir;
  const std::string output = dir.path() + "/out." + c.extension;
  {
    pmf::test::LaunchPipeline pipeline(
        remux_pipeline(media(c.input), c.demuxer, c.muxer, c.pads, output));
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  const FileContents want = read_file(media(c.input));
  const FileContents got = read_file(output);
  EXPECT_EQ(got.format, c.format);
  expect_same_packets(got, want, c.start_shifts);
  // Matroska's EBML header names the document type: "webm" from the WebM muxer.
  if (got.format == "matroska,webm") {
    const std::string doctype = std::string(c.extension) == "webm" ? "webm" : "matroska";
    const std::string element = std::string("\x42\x82") + char(0x80 | doctype.size()) + doctype;
    EXPECT_NE(file_bytes(output).substr(0, 48).find(element), std::string::npos);
  }
  if (c.has_duration) {
    EXPECT_NEAR(got.duration, want.duration, 0.1);
  }
  expect_decodes(output);
}

std::string remux_name(const ::testing::TestParamInfo<RemuxCase> &info) {
  return info.param.name;
}

const std::vector<std::string> kAV = {"video_00", "audio_00"};

INSTANTIATE_TEST_SUITE_P(
    Files, RemuxTest,
    ::testing::Values(
        RemuxCase{"Mp4IndexAtEnd", "index-first.mp4", "qtdemux", "mp4mux", kAV, "mp4",
                  "mov,mp4,m4a,3gp,3g2,mj2", false, true},
        RemuxCase{"Mp4Faststart", "index-end.mp4", "qtdemux", "mp4mux faststart=true", kAV, "mp4",
                  "mov,mp4,m4a,3gp,3g2,mj2", false, true},
        RemuxCase{"Mp4Fragmented", "index-first.mp4", "qtdemux", "mp4mux fragment-duration=500",
                  kAV, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", true, true},
        RemuxCase{"QuickTimeMpeg4Pcm", "movie.mov", "qtdemux", "qtmux", kAV, "mov",
                  "mov,mp4,m4a,3gp,3g2,mj2", false, true},
        RemuxCase{"ThreeGpp", "movie.3gp", "qtdemux", "3gppmux", kAV, "3gp",
                  "mov,mp4,m4a,3gp,3g2,mj2", false, true},
        RemuxCase{"MatroskaWithSubtitles",
                  "movie.mkv",
                  "matroskademux",
                  "matroskamux",
                  {"video_00", "audio_00", "subtitle_00"},
                  "mkv",
                  "matroska,webm",
                  false,
                  true},
        RemuxCase{"Mp4Streamable", "index-first.mp4", "qtdemux", "mp4mux streamable=true", kAV,
                  "mp4", "mov,mp4,m4a,3gp,3g2,mj2", true, true},
        RemuxCase{"MatroskaStreamable", "index-first.mp4", "qtdemux", "matroskamux streamable=true",
                  kAV, "mkv", "matroska,webm", true, false},
        RemuxCase{"Avi", "movie.avi", "avidemux", "avimux", kAV, "avi", "avi", false, true},
        RemuxCase{"WebM", "movie.webm", "matroskademux", "webmmux", kAV, "webm", "matroska,webm",
                  false, true}),
    remux_name);

// The top-level boxes of an ISO base media file, in order.
std::vector<std::string> top_level_boxes(const std::string &bytes) {
  std::vector<std::string> boxes;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    uint64_t size = (uint64_t(uint8_t(bytes[at])) << 24) |
                    (uint64_t(uint8_t(bytes[at + 1])) << 16) |
                    (uint64_t(uint8_t(bytes[at + 2])) << 8) | uint64_t(uint8_t(bytes[at + 3]));
    boxes.push_back(bytes.substr(at + 4, 4));
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (size_t i = 0; i < 8; i++)
        size = (size << 8) | uint8_t(bytes[at + 8 + i]);
    }
    if (size < 8)
      break;
    at += size;
  }
  return boxes;
}

struct LayoutCase {
  const char *muxer;
  std::vector<std::string> boxes;  // the first top-level boxes, in order
};

// Where the index goes: after the media by default, before it with "faststart", and in a
// fragmented file (an empty movie, then fragments) with "fragment-duration" or for a
// downstream that does not seek.
TEST(AVMuxTest, Mp4Layouts) {
  const LayoutCase cases[] = {
      {"mp4mux", {"ftyp", "free", "mdat", "moov"}},
      {"mp4mux faststart=true", {"ftyp", "moov", "free", "mdat"}},
      {"mp4mux fragment-duration=1000", {"ftyp", "moov", "moof", "mdat", "moof", "mdat"}},
      {"mp4mux streamable=true", {"ftyp", "moov", "moof", "mdat", "moof", "mdat"}},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.muxer);
    pmf::test::TempDir dir;
    const std::string output = dir.path() + "/out.mp4";
    {
      pmf::test::LaunchPipeline pipeline(
          remux_pipeline(media("index-first.mp4"), "qtdemux", c.muxer, kAV, output));
      ASSERT_EQ(pipeline.play_to_end(), "");
    }
    std::vector<std::string> boxes = top_level_boxes(file_bytes(output));
    ASSERT_GE(boxes.size(), c.boxes.size());
    boxes.resize(c.boxes.size());
    EXPECT_EQ(boxes, c.boxes);
  }
}

// Matroska for a seekable file has cues (the index); a streamable one has none.
TEST(AVMuxTest, MatroskaCuesOnlyWhenSeekable) {
  const std::string kCues("\x1C\x53\xBB\x6B", 4);
  for (bool streamable : {false, true}) {
    SCOPED_TRACE(streamable);
    pmf::test::TempDir dir;
    const std::string output = dir.path() + "/out.mkv";
    {
      pmf::test::LaunchPipeline pipeline(remux_pipeline(
          media("index-first.mp4"), "qtdemux",
          std::string("matroskamux streamable=") + (streamable ? "true" : "false"), kAV, output));
      ASSERT_EQ(pipeline.play_to_end(), "");
    }
    const std::string bytes = file_bytes(output);
    EXPECT_EQ(bytes.find(kCues) != std::string::npos, !streamable);
  }
}

// The camera bins' recording: JPEG pictures and 16-bit PCM into QuickTime, which ffmpeg reads
// with the right streams and length and decodes whole.
TEST(AVMuxTest, QuickTimeOfJpegAndPcm) {
  pmf::test::TempDir dir;
  const std::string output = dir.path() + "/camera.mov";
  {
    pmf::test::LaunchPipeline pipeline(
        "videotestsrc num-buffers=50 ! video/x-raw-yuv, width=160, height=120, framerate=25/1 ! "
        "jpegenc ! queue ! m.video_%d audiotestsrc num-buffers=20 samplesperbuffer=4410 ! "
        "audio/x-raw-int, width=16, depth=16, rate=44100, channels=2, endianness=1234 ! queue ! "
        "m.audio_%d qtmux name=m ! filesink name=sink location=" +
        output);
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  const FileContents got = read_file(output);
  ASSERT_EQ(got.streams.size(), 2u);
  EXPECT_EQ(got.streams[0].codec, "mjpeg");
  EXPECT_EQ(got.streams[0].packets.size(), 50u);
  EXPECT_EQ(got.streams[1].codec, "pcm_s16le");
  EXPECT_NEAR(got.duration, 2.0, 0.05);
  size_t audio_bytes = 0;
  for (const Packet &p : got.streams[1].packets)
    audio_bytes += p.bytes.size();
  EXPECT_EQ(audio_bytes, 20u * 4410 * 4);
  for (const Packet &p : got.streams[0].packets)
    EXPECT_TRUE(p.key);
  expect_decodes(output);
}

// MXF of MPEG-2 video (ffmpeg's, through mpegvideoparse) and 48 kHz PCM: libavformat reads
// every picture and sample back, and ffmpeg decodes it.
TEST(AVMuxTest, MxfOfMpeg2AndPcm) {
  pmf::test::TempDir dir;
  const std::string m2v = dir.path() + "/in.m2v";
  const std::string output = dir.path() + "/out.mxf";
  const gchar *argv[] = {"ffmpeg",    "-nostdin",   "-v", "error",
                         "-f",        "lavfi",      "-i", "testsrc=size=720x576:rate=25:duration=2",
                         "-c:v",      "mpeg2video", "-g", "12",
                         m2v.c_str(), nullptr};
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                           nullptr, nullptr, nullptr, nullptr, &status, nullptr));
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
  {
    pmf::test::LaunchPipeline pipeline(
        "filesrc location=" + m2v +
        " ! mpegvideoparse ! queue ! m.video_%d audiotestsrc num-buffers=100 "
        "samplesperbuffer=960 ! audio/x-raw-int, width=16, depth=16, rate=48000, channels=2, "
        "endianness=1234, signed=true ! queue ! m.audio_%d mxfmux name=m ! filesink name=sink "
        "location=" +
        output);
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  const FileContents got = read_file(output);
  EXPECT_EQ(got.format, "mxf");
  ASSERT_EQ(got.streams.size(), 2u);
  EXPECT_EQ(got.streams[0].codec, "mpeg2video");
  EXPECT_EQ(got.streams[0].packets.size(), 50u);
  EXPECT_EQ(got.streams[1].codec, "pcm_s16le");
  size_t audio_bytes = 0;
  for (const Packet &p : got.streams[1].packets)
    audio_bytes += p.bytes.size();
  EXPECT_EQ(audio_bytes, 100u * 960 * 4);
  EXPECT_NEAR(got.duration, 2.0, 0.05);
  expect_decodes(output);
}

// FLAC from flacenc in Matroska: the codec private data holds one "fLaC" marker and the
// STREAMINFO; ffmpeg and the tree's flacdec decode it.
TEST(AVMuxTest, FlacInMatroskaDecodes) {
  pmf::test::TempDir dir;
  const std::string output = dir.path() + "/tone.mkv";
  {
    pmf::test::LaunchPipeline pipeline(
        "audiotestsrc num-buffers=20 samplesperbuffer=1024 ! audioconvert ! "
        "audio/x-raw-int,width=16,depth=16 ! flacenc ! matroskamux ! filesink location=" +
        output);
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  const std::string bytes = file_bytes(output);
  const auto marker = bytes.find("fLaC");
  ASSERT_NE(marker, std::string::npos);
  EXPECT_EQ(bytes.find("fLaC", marker + 1), std::string::npos);
  const FileContents got = read_file(output);
  ASSERT_EQ(got.streams.size(), 1u);
  EXPECT_EQ(got.streams[0].codec, "flac");
  expect_decodes(output);
  pmf::test::LaunchPipeline pipeline("filesrc location=" + output +
                                     " ! matroskademux ! flacdec ! fakesink");
  EXPECT_EQ(pipeline.play_to_end(), "");
}

// A request pad takes only its template's caps: WebM refuses H.264, which Matroska takes.
TEST(AVMuxTest, WebMRefusesCapsOutsideItsTemplates) {
  PmfCaps *h264 = pmf_caps_from_string(
      "video/x-h264, stream-format=(string)avc, alignment=(string)au, width=(int)160, "
      "height=(int)120, framerate=(fraction)25/1");
  for (const auto &[factory, accepted] :
       {std::pair<const char *, bool>{"webmmux", false}, {"matroskamux", true}}) {
    SCOPED_TRACE(factory);
    PmfElement *mux = pmf_element_factory_make(factory, nullptr);
    ASSERT_NE(mux, nullptr);
    PmfPad *pad = pmf_element_get_request_pad(mux, "video_%d");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(bool(pmf_pad_accept_caps(pad, h264)), accepted);
    pmf_element_release_request_pad(mux, pad);
    pmf_object_unref(pad);
    pmf_object_unref(mux);
  }
  pmf_caps_unref(h264);

  // In a pipeline the refusal is a negotiation error, not a file.
  pmf::test::TempDir dir;
  pmf::test::LaunchPipeline pipeline(
      "filesrc location=" + media("index-first.mp4") +
      " ! qtdemux name=d d.video_00 ! queue ! webmmux name=m ! filesink name=sink location=" +
      dir.path() + "/out.webm");
  EXPECT_NE(pipeline.play_to_end(), "");
}

}  // namespace
}  // namespace pmf::avmux::test
