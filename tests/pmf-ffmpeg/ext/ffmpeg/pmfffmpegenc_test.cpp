// The ffmpeg module's encoders: each into the tree's muxers that take its codec, the file read
// back by ffprobe (every picture or the whole sound there, presentation times increasing, key
// frames where the encoder made them); the registry's factories of both kinds and their ranks
// beside the tree's own decoders; a codec option the encoder does not know.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::ffmpeg::test {
namespace {

TEST(FFMpegFactories, WrappersOfTheLibraryRankedBesideTheTreesDecoders) {
  const struct {
    const char *factory;
    guint rank;
    const char *longname, *klass;
  } rows[] = {
      // Media no other element decodes, by libavcodec's preferred decoder.
      {"ffdec_h264", 256, "FFmpeg H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 decoder",
       "Codec/Decoder/Video"},
      {"ffdec_hevc", 256, "FFmpeg HEVC (High Efficiency Video Coding) decoder",
       "Codec/Decoder/Video"},
      {"ffdec_vp9", 256, "FFmpeg Google VP9 decoder", "Codec/Decoder/Video"},
      {"ffdec_opus", 256, "FFmpeg Opus decoder", "Codec/Decoder/Audio"},
      {"ffdec_wmv2", 256, "FFmpeg Windows Media Video 8 decoder", "Codec/Decoder/Video"},
      {"ffdec_wmav2", 256, "FFmpeg Windows Media Audio 2 decoder", "Codec/Decoder/Audio"},
      {"ffdec_dvvideo", 256, "FFmpeg DV (Digital Video) decoder", "Codec/Decoder/Video"},
      {"ffdec_flv", 256, "FFmpeg FLV / Sorenson Spark / Sorenson H.263 (Flash Video) decoder",
       "Codec/Decoder/Video"},
      // Another decoder of the same codec, and codecs an element of the tree decodes.
      {"ffdec_libopus", 64, "FFmpeg libopus Opus decoder", "Codec/Decoder/Audio"},
      {"ffdec_flac", 64, "FFmpeg FLAC (Free Lossless Audio Codec) decoder", "Codec/Decoder/Audio"},
      {"ffdec_vp8", 64, "FFmpeg On2 VP8 decoder", "Codec/Decoder/Video"},
      {"ffdec_mjpeg", 64, "FFmpeg MJPEG (Motion JPEG) decoder", "Codec/Decoder/Video"},
      // Encoders are chosen by name only.
      {"ffenc_libx264", 0, "FFmpeg libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 encoder",
       "Codec/Encoder/Video"},
      {"ffenc_mpeg4", 0, "FFmpeg MPEG-4 part 2 encoder", "Codec/Encoder/Video"},
      {"ffenc_aac", 0, "FFmpeg AAC (Advanced Audio Coding) encoder", "Codec/Encoder/Audio"},
      {"ffenc_libmp3lame", 0, "FFmpeg libmp3lame MP3 (MPEG audio layer 3) encoder",
       "Codec/Encoder/Audio"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.factory);
    pmf::test::expect_factory_details(row.factory, row.rank, "ffmpeg", row.longname, row.klass,
                                      row.longname);
  }
  // The tree's own decoders keep their ranks.
  pmf::test::expect_factory("flacdec", 256, "flac");
  // No element for hardware interfaces, nor an encoder of packets framed for a container.
  for (const char *absent : {"ffdec_h264_v4l2m2m", "ffenc_h264_v4l2m2m", "ffenc_pcm_dvd"}) {
    PmfElementFactory *factory = pmf_element_factory_find(absent);
    EXPECT_EQ(factory, nullptr) << absent;
    if (factory)
      pmf_object_unref(factory);
  }
}

TEST(FFMpegFactories, PropertiesAsTheCodecOffersThem) {
  const struct {
    const char *factory;
    std::vector<const char *> has, lacks;
  } rows[] = {
      {"ffenc_libx264",
       {"bitrate", "gop-size", "max-bframes", "quantizer", "threads", "options"},
       {}},
      {"ffenc_aac", {"bitrate", "quantizer", "threads", "options"}, {"gop-size", "max-bframes"}},
      {"ffdec_h264", {"threads", "skip-frame"}, {"lowres"}},
      {"ffdec_mpeg4", {"threads", "skip-frame", "lowres"}, {}},
      {"ffdec_opus", {"threads"}, {"skip-frame", "lowres"}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.factory);
    PmfElement *element = pmf_element_factory_make(row.factory, nullptr);
    ASSERT_NE(element, nullptr);
    for (const char *name : row.has)
      EXPECT_NE(g_object_class_find_property(G_OBJECT_GET_CLASS(element), name), nullptr) << name;
    for (const char *name : row.lacks)
      EXPECT_EQ(g_object_class_find_property(G_OBJECT_GET_CLASS(element), name), nullptr) << name;
    pmf_object_unref(element);
  }
}

// One encoder into one muxer.
struct EncodeCase {
  const char *name;
  const char *encoder;  // with its properties
  const char *muxer;
  const char *file;
  bool audio;
  // Audio in whole frames whose priming the container marks: ffmpeg decodes the input's
  // samples exactly.
  bool exact = false;
};

std::string case_name(const ::testing::TestParamInfo<EncodeCase> &info) {
  return info.param.name;
}

constexpr int kPictures = 25;
constexpr int kSampleBuffers = 20, kSamplesPerBuffer = 1024, kRate = 48000;

// ffprobe's lines of |entries| for the decoded frames or the packets (|what|) of |path|'s first
// stream of |kind|.
std::vector<std::vector<std::string>> probe(const std::string &path, const std::string &kind,
                                            const std::string &what, const std::string &entries) {
  const std::string out =
      pmf::test::run_tool({"ffprobe", "-v", "error", "-select_streams", kind, "-show_entries",
                           what + "=" + entries, "-of", "csv=p=0", path});
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty())
      continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');)
      fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

class FFMpegEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(FFMpegEncode, MuxedFileReadsBack) {
  const EncodeCase &c = GetParam();
  pmf::test::TempDir dir;
  const std::string file = dir.path(c.file);
  const std::string source =
      c.audio ? "audiotestsrc num-buffers=" + std::to_string(kSampleBuffers) +
                    " samplesperbuffer=" + std::to_string(kSamplesPerBuffer) +
                    " ! audio/x-raw-int, rate=" + std::to_string(kRate) +
                    ", channels=2, width=16, depth=16 ! audioconvert"
              : "videotestsrc num-buffers=" + std::to_string(kPictures) +
                    " ! video/x-raw-yuv, format=(fourcc)I420, width=128, height=96, "
                    "framerate=25/1";
  pmf::test::LaunchPipeline pipeline(source + " ! " + c.encoder + " ! " + c.muxer +
                                     " ! filesink location=" + file);
  ASSERT_EQ(pipeline.play_to_end(), "");
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);

  const std::string kind = c.audio ? "a" : "v";
  const auto frames = probe(file, kind, "frame", c.audio ? "pts_time,nb_samples" : "pts_time");
  ASSERT_FALSE(frames.empty());
  double last = -1;
  long samples = 0;
  for (std::size_t i = 0; i < frames.size(); i++) {
    ASSERT_FALSE(frames[i].empty());
    const double pts = std::stod(frames[i][0]);
    EXPECT_GT(pts, last) << i;
    last = pts;
    if (c.audio && frames[i].size() > 1)
      samples += std::stol(frames[i][1]);
  }
  const double seconds =
      c.audio ? double(kSampleBuffers * kSamplesPerBuffer) / kRate : double(kPictures) / 25;
  if (c.audio) {
    // Whole frames: the last is filled up, and a codec's priming may stay where the container
    // cannot say to drop it.
    EXPECT_GE(samples, kSampleBuffers * kSamplesPerBuffer);
    EXPECT_LE(samples, kSampleBuffers * kSamplesPerBuffer + 3 * 2048);
    if (c.exact)
      EXPECT_EQ(samples, kSampleBuffers * kSamplesPerBuffer);
  } else {
    EXPECT_EQ(frames.size(), std::size_t(kPictures));
  }
  const auto duration = probe(file, kind, "stream", "duration");
  const auto format_duration = probe(file, kind, "format", "duration");
  const std::string text = !duration.empty() && !duration[0].empty() && duration[0][0] != "N/A"
                               ? duration[0][0]
                               : format_duration.at(0).at(0);
  EXPECT_NEAR(std::stod(text), seconds, 0.15) << text;

  // The container marks the first packet a key frame, and for video not all of them.
  const auto packets = probe(file, kind, "packet", "flags");
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets[0].at(0)[0], 'K');
  if (!c.audio) {
    std::size_t keys = 0;
    for (const auto &p : packets)
      keys += p.at(0)[0] == 'K';
    EXPECT_LT(keys, packets.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    EncodersIntoMuxers, FFMpegEncode,
    ::testing::Values(
        EncodeCase{"h264_mp4", "ffenc_libx264 max-bframes=2 options=preset=fast", "mp4mux",
                   "out.mp4", false},
        EncodeCase{"h264_matroska", "ffenc_libx264 max-bframes=2", "matroskamux", "out.mkv", false},
        EncodeCase{"h264_ts", "ffenc_libx264 max-bframes=2", "mpegtsmux", "out.ts", false},
        EncodeCase{"mpeg4_mp4", "ffenc_mpeg4 gop-size=5 max-bframes=1", "mp4mux", "out.mp4", false},
        EncodeCase{"mpeg4_matroska", "ffenc_mpeg4 gop-size=5", "matroskamux", "out.mkv", false},
        EncodeCase{"mpeg4_ts", "ffenc_mpeg4 gop-size=5", "mpegtsmux", "out.ts", false},
        EncodeCase{"mp3_mp4", "ffenc_libmp3lame bitrate=128000", "mp4mux", "out.mp4", true},
        EncodeCase{"mp3_matroska", "ffenc_libmp3lame", "matroskamux", "out.mka", true},
        EncodeCase{"mp3_ts", "ffenc_libmp3lame", "mpegtsmux", "out.ts", true},
        EncodeCase{"aac_mp4", "ffenc_aac bitrate=96000", "mp4mux", "out.mp4", true, true},
        EncodeCase{"aac_matroska", "ffenc_aac", "matroskamux", "out.mka", true},
        EncodeCase{"aac_ts", "ffenc_aac", "mpegtsmux", "out.ts", true},
        EncodeCase{"ac3_matroska", "ffenc_ac3", "matroskamux", "out.mka", true},
        EncodeCase{"ac3_ts", "ffenc_ac3", "mpegtsmux", "out.ts", true},
        EncodeCase{"flac_matroska", "ffenc_flac", "matroskamux", "out.mka", true},
        EncodeCase{"flac_ogg", "ffenc_flac", "oggmux", "out.ogg", true}),
    case_name);

// The rate settings reach the codec: a finer quantizer, or a higher bit rate, makes a larger
// stream of the same (noisy) pictures.
TEST(FFMpegEncodeSettings, QuantizerAndBitRateSetTheSize) {
  pmf::test::TempDir dir;
  const auto size_with = [&](const std::string &settings) {
    const std::string file = dir.path("out.m4v");
    pmf::test::LaunchPipeline pipeline(
        "videotestsrc num-buffers=10 pattern=snow ! video/x-raw-yuv, format=(fourcc)I420, "
        "width=128, "
        "height=96, framerate=25/1 ! ffenc_mpeg4 " +
        settings + " ! filesink location=" + file);
    EXPECT_EQ(pipeline.play_to_end(), "") << settings;
    pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
    return pmf::test::read_file(file).size();
  };
  EXPECT_GT(size_with("quantizer=2"), 2 * size_with("quantizer=20"));
  // Noise at the coarsest quantizer still takes more than the lower rate.
  EXPECT_GT(size_with("bitrate=2000000") * 10, size_with("bitrate=50000") * 13);
}

// The debug texts of the warnings a bus carried (from any thread, before they are popped).
struct Warnings {
  GMutex lock;  // guards |texts|
  std::string texts;

  static PmfBusSyncReply collect(PmfBus *, PmfMessage *message, gpointer data) {
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_WARNING) {
      auto *self = static_cast<Warnings *>(data);
      GError *error = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_warning(message, &error, &debug);
      g_mutex_lock(&self->lock);
      self->texts += std::string(debug ? debug : "") + "\n";
      g_mutex_unlock(&self->lock);
      g_clear_error(&error);
      g_free(debug);
    }
    return PMF_BUS_PASS;
  }
};

// A codec option the encoder does not have is told as a warning; the stream still encodes.
TEST(FFMpegEncodeOptions, UnknownOptionIsAWarning) {
  pmf::test::LaunchPipeline pipeline(
      "videotestsrc num-buffers=3 ! video/x-raw-yuv, format=(fourcc)I420, width=64, height=48, "
      "framerate=25/1 ! ffenc_mpeg4 options=no-such-option=1 ! fakesink name=sink");
  Warnings warnings;
  g_mutex_init(&warnings.lock);
  pmf_bus_set_sync_handler(pipeline.bus(), Warnings::collect, &warnings);
  EXPECT_EQ(pipeline.play_to_end(), "");
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  pmf_bus_set_sync_handler(pipeline.bus(), nullptr, nullptr);
  EXPECT_NE(warnings.texts.find("no option \"no-such-option\""), std::string::npos)
      << warnings.texts;
  g_mutex_clear(&warnings.lock);
}

}  // namespace
}  // namespace pmf::ffmpeg::test
