// "uridecodebin" on files made by third-party encoders, with only the tree's real elements:
// MPEG audio is type-found, framed by mpegaudioparse and decoded by the FFmpeg wrapper, as are
// PNG pictures and an MP4 file of H.264 and AAC behind qtdemux; a transport stream's first
// programme is demultiplexed and decoded, or the stream split into its programmes when the
// application offers the transport-stream parser.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/plugins-vellam/pmf/playback/playback_harness.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_tempdir.h"

namespace {

using namespace pmf::playback::testing;

std::string media(const std::string &name) {
  return std::string(PMF_PLAYBACK_MEDIA_DIR "/") + name;
}

PmfElement *uri_decode_bin(const std::string &path) {
  PmfElement *bin = pmf_element_factory_make("uridecodebin", "decoder");
  const std::string uri = "file://" + path;
  g_object_set(bin, "uri", uri.c_str(), NULL);
  return bin;
}

// The samples of |buffers| (32-bit float or 16-bit integer, as |caps| say) per channel.
std::size_t sample_frames(const std::vector<pmf::MiniObjectRef<PmfBuffer>> &buffers,
                          const std::string &caps) {
  std::size_t bytes = 0;
  for (const auto &buffer : buffers)
    bytes += PMF_BUFFER_SIZE(buffer.get());
  const std::size_t width = caps.find("width=(int)32") != std::string::npos ? 4 : 2;
  const std::size_t channels = caps.find("channels=(int)2") != std::string::npos ? 2 : 1;
  return bytes / (width * channels);
}

// The frames of the first audio stream of |path| as ffmpeg's decoder counts them, and their
// samples per channel.
std::pair<std::size_t, std::size_t> ffprobe_audio(const std::string &path) {
  const std::string out =
      pmf::test::run_tool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "frame=nb_samples", "-of", "csv=p=0", path});
  std::size_t frames = 0, samples = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty())
      continue;
    frames++;
    samples += std::stoul(line);
  }
  return {frames, samples};
}

class MpegAudioFileTest : public ::testing::TestWithParam<const char *> {};

TEST_P(MpegAudioFileTest, DecodesToRawAudio) {
  const std::string path = media(GetParam());
  DecodeRun run(uri_decode_bin(path));
  ASSERT_TRUE(run.play_to_end()) << ::testing::PrintToString(run.events());

  const std::string caps = run.pad_caps("src0");
  EXPECT_EQ(caps.rfind("audio/x-raw-", 0), 0u) << caps;
  const auto got = run.buffers("src0");
  const auto [frames, samples] = ffprobe_audio(path);
  // One buffer a frame; ffmpeg skips the encoder's delay and padding that a LAME header
  // announces, we do not: at most those two frames more here.
  EXPECT_GE(got.size(), frames);
  EXPECT_LE(got.size(), frames + 2);
  EXPECT_GE(sample_frames(got, caps), samples);
  PmfClockTime next = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(PMF_BUFFER_TIMESTAMP(got[i].get()), next) << i;
    next += PMF_BUFFER_DURATION(got[i].get());
  }
  EXPECT_EQ(run.count("pad-added"), 1);
  EXPECT_EQ(run.count("no-more-pads"), 1);
  EXPECT_TRUE(run.events_with("warning: No decoder available").empty())
      << ::testing::PrintToString(run.events());
  EXPECT_EQ(run.count("element: missing-plugin"), 0);
  EXPECT_EQ(count_children(run.bin(), "typefind"), 1);
  // The newer "mpegaudioparse" ranks above mp3parse and is chosen.
  EXPECT_EQ(count_children(run.bin(), "mpegaudioparse"), 1);
  EXPECT_EQ(count_children(run.bin(), "mp3parse"), 0);
  EXPECT_EQ(count_children(run.bin(), "decodebin2"), 1);
  EXPECT_EQ(count_children(run.bin(), "filesrc"), 1);
}

INSTANTIATE_TEST_SUITE_P(Encoders, MpegAudioFileTest,
                         ::testing::Values("cbr.mp3", "vbr.mp3", "plain.mp3", "mpeg2.mp3",
                                           "mpeg25.mp3", "layer2.mp2", "layer2-mpeg2.mp2"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                           std::string name = p.param;
                           for (char &c : name)
                             c = g_ascii_isalnum(c) ? c : '_';
                           return name;
                         });

// Pictures and sound that ffmpeg writes: each stream comes out raw, with nothing missing.
TEST(DecodedFileTest, PngAndMp4OfH264AndAacComeOutRaw) {
  pmf::test::TempDir dir;
  const std::string png = dir.path("picture.png"), mp4 = dir.path("movie.mp4");
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=80x60", "-frames:v", "1", png});
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-f", "lavfi",
                              "-i", "sine=frequency=440:sample_rate=48000", "-t", "1", "-pix_fmt",
                              "yuv420p", "-c:v", "libx264", "-c:a", "aac", mp4});
  const struct {
    std::string path;
    std::vector<std::string> caps;  // of the pads in the order they come
    const char *element;            // one the bin must have plugged
  } rows[] = {
      {png, {"video/x-raw-rgb"}, "gdkpixbufdec"},
      {mp4, {"video/x-raw-yuv", "audio/x-raw-float"}, "qtdemux"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    DecodeRun run(uri_decode_bin(row.path));
    ASSERT_TRUE(run.play_to_end()) << ::testing::PrintToString(run.events());
    std::multiset<std::string> kinds, want;
    for (std::size_t i = 0; i < row.caps.size(); i++) {
      const std::string caps = run.pad_caps("src" + std::to_string(i));
      kinds.insert(caps.substr(0, caps.find(',')));
      want.insert(row.caps[i]);
      EXPECT_FALSE(run.buffers("src" + std::to_string(i)).empty()) << i;
    }
    EXPECT_EQ(kinds, want);
    EXPECT_EQ(run.count("pad-added"), int(row.caps.size()));
    EXPECT_TRUE(run.events_with("warning: No decoder available").empty())
        << ::testing::PrintToString(run.events());
    EXPECT_EQ(run.count("element: missing-plugin"), 0);
    EXPECT_EQ(count_children(run.bin(), row.element), 1);
  }
}

// The transport-stream demuxer follows the first programme (here one MPEG audio stream),
// which is decoded.
TEST(TransportStreamFileTest, FirstProgrammeIsDemultiplexed) {
  DecodeRun run(uri_decode_bin(media("programs.ts")));
  ASSERT_TRUE(run.play_to_end()) << ::testing::PrintToString(run.events());
  EXPECT_EQ(run.count("pad-added"), 1);
  EXPECT_EQ(run.pad_caps("src0").rfind("audio/x-raw-", 0), 0u) << run.pad_caps("src0");
  EXPECT_EQ(run.count("no-more-pads"), 1);
  EXPECT_EQ(run.count("unknown-type"), 0) << ::testing::PrintToString(run.events());
  EXPECT_FALSE(run.buffers("src0").empty());
  EXPECT_EQ(count_children(run.bin(), "mpegtsdemux"), 1);
}

// An application's candidates: the transport-stream parser for transport streams.
GValueArray *offer_ts_parser(PmfElement *, PmfPad *, PmfCaps *caps, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *array = g_value_array_new(1);
  if (pmf_structure_has_name(pmf_caps_get_structure(caps, 0), "video/mpegts")) {
    GValue item = G_VALUE_INIT;
    g_value_init(&item, PMF_TYPE_ELEMENT_FACTORY);
    g_value_take_object(&item, pmf_element_factory_find("mpegtsparse"));
    g_value_array_append(array, &item);
    g_value_unset(&item);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return array;
}

// The application picks the programmes of the parser it offered, as the parser outputs only
// the programmes it is asked for.
void select_programmes(PmfBin *, PmfElement *element, gpointer) {
  PmfElementFactory *factory = pmf_element_get_factory(element);
  const gchar *name = factory ? PMF_PLUGIN_FEATURE_NAME(factory) : "";
  if (g_strcmp0(name, "decodebin2") == 0)
    g_signal_connect(element, "element-added", G_CALLBACK(select_programmes), nullptr);
  else if (g_strcmp0(name, "mpegtsparse") == 0)
    g_object_set(element, "program-numbers", "1:2", NULL);
}

TEST(TransportStreamFileTest, OfferedParserGivesAPadPerProgramme) {
  DecodeRun run(uri_decode_bin(media("programs.ts")));
  g_signal_connect(run.bin(), "autoplug-factories", G_CALLBACK(offer_ts_parser), nullptr);
  g_signal_connect(run.bin(), "element-added", G_CALLBACK(select_programmes), nullptr);
  ASSERT_TRUE(run.play_to_end()) << ::testing::PrintToString(run.events());
  EXPECT_EQ(run.count("pad-added"), 2) << ::testing::PrintToString(run.events());
  EXPECT_EQ(run.count("no-more-pads"), 1);
  for (const char *pad : {"src0", "src1"}) {
    EXPECT_EQ(run.pad_caps(pad).rfind("video/mpegts", 0), 0u) << pad;
    EXPECT_FALSE(run.buffers(pad).empty()) << pad;
  }
  // Not behind itself: one parser only.
  EXPECT_EQ(count_children(run.bin(), "mpegtsparse"), 1);
}

}  // namespace
