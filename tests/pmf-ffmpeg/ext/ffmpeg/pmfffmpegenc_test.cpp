// The ffmpeg module's encoders: each into the tree's muxers that take its codec, the file read
// back by ffprobe (every picture or the whole sound there, presentation times increasing, key
// frames where the encoder made them); the registry's factories of both kinds and their ranks
// beside the tree's own decoders (each wrapper checked against every decoder of the registry
// that takes its media); a codec option the encoder does not know.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegcodecmap.h"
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
      // The first codecs the module covered: 64 where an element of the tree decodes the media.
      {"ffdec_mpeg1video", 256, "FFmpeg MPEG-1 video decoder", "Codec/Decoder/Video"},
      {"ffdec_mpeg2video", 256, "FFmpeg MPEG-2 video decoder", "Codec/Decoder/Video"},
      {"ffdec_mpeg4", 64, "FFmpeg MPEG-4 part 2 decoder", "Codec/Decoder/Video"},
      {"ffdec_h263", 256,
       "FFmpeg H.263 / H.263-1996, H.263+ / H.263-1998 / H.263 version 2 decoder",
       "Codec/Decoder/Video"},
      {"ffdec_dirac", 256, "FFmpeg BBC Dirac VC-2 decoder", "Codec/Decoder/Video"},
      {"ffdec_png", 64, "FFmpeg PNG (Portable Network Graphics) image decoder",
       "Codec/Decoder/Video"},
      {"ffdec_mp1", 64, "FFmpeg MP1 (MPEG audio layer 1) decoder", "Codec/Decoder/Audio"},
      {"ffdec_mp2", 256, "FFmpeg MP2 (MPEG audio layer 2) decoder", "Codec/Decoder/Audio"},
      {"ffdec_mp3float", 64, "FFmpeg MP3 (MPEG audio layer 3) decoder", "Codec/Decoder/Audio"},
      {"ffdec_ac3", 256, "FFmpeg ATSC A/52A (AC-3) decoder", "Codec/Decoder/Audio"},
      {"ffdec_eac3", 256, "FFmpeg ATSC A/52B (AC-3, E-AC-3) decoder", "Codec/Decoder/Audio"},
      {"ffdec_dca", 256, "FFmpeg DCA (DTS Coherent Acoustics) decoder", "Codec/Decoder/Audio"},
      {"ffdec_aac", 256, "FFmpeg AAC (Advanced Audio Coding) decoder", "Codec/Decoder/Audio"},
      {"ffdec_pcm_dvd", 256, "FFmpeg PCM signed 16|20|24-bit big-endian for DVD media decoder",
       "Codec/Decoder/Audio"},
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
  const struct {
    const char *factory;
    guint rank;
    const char *module;
  } ours[] = {
      {"flacdec", 256, "flac"}, {"mad", 128, "mad"},      {"gdkpixbufdec", 128, "gdkpixbuf"},
      {"xviddec", 0, "xvid"},   {"jpegdec", 256, "jpeg"}, {"vp8dec", 256, "vp8"},
  };
  for (const auto &row : ours)
    pmf::test::expect_factory(row.factory, row.rank, row.module);
  // No element for hardware interfaces, nor an encoder of packets framed for a container.
  for (const char *absent : {"ffdec_h264_v4l2m2m", "ffenc_h264_v4l2m2m", "ffenc_pcm_dvd"}) {
    PmfElementFactory *factory = pmf_element_factory_find(absent);
    EXPECT_EQ(factory, nullptr) << absent;
    if (factory)
      pmf_object_unref(factory);
  }
}

// The caps of |factory|'s sink templates, ANY left out (transfer full).
PmfCaps *sink_caps_of(PmfElementFactory *factory) {
  PmfCaps *all = pmf_caps_new_empty();
  for (const GList *l = pmf_element_factory_get_static_pad_templates(factory); l; l = l->next) {
    auto *templ = static_cast<PmfStaticPadTemplate *>(l->data);
    if (templ->direction != PMF_PAD_SINK)
      continue;
    PmfCaps *caps = pmf_static_pad_template_get_caps(templ);
    if (!pmf_caps_is_any(caps))
      pmf_caps_append(all, pmf_caps_copy(caps));
    pmf_caps_unref(caps);
  }
  return all;
}

// Whether an element of |factory| decodes: its decoding is built.
bool decodes(PmfElementFactory *factory) {
  PmfElement *element = pmf_element_factory_create(factory, nullptr);
  if (!element)
    return false;
  pmf_object_ref_sink(element);
  const GType unbuilt = g_type_from_name("PmfUnbuiltElement");
  const bool built = unbuilt == 0 || !g_type_is_a(G_OBJECT_TYPE(element), unbuilt);
  pmf_object_unref(element);
  return built;
}

// Every decoder of the module against every other decoder in the registry: where one of the
// tree's decoders takes the same media, the wrapper ranks 64, below it (or the tree's decoder
// is chosen by name only); otherwise libavcodec's preferred decoder of a codec ranks 256 and
// its other decoders 64. The exception: MPEG audio layer II stays with the wrapper, since
// libmad refuses the single-channel streams above 192 kbit/s that ffmpeg writes by default.
TEST(FFMpegFactories, DecodersRankBelowTheTreesOwnOfTheSameMedia) {
  const std::map<std::string, std::string> kWrapperFirst = {{"ffdec_mp2", "mad"}};
  GList *decoders =
      pmf_element_factory_list_get_elements(PMF_ELEMENT_FACTORY_TYPE_DECODER, PMF_RANK_NONE);
  std::vector<PmfElementFactory *> wrappers, ours;
  for (GList *l = decoders; l; l = l->next) {
    auto *factory = PMF_ELEMENT_FACTORY(l->data);
    const gchar *module = pmf_plugin_feature_get_plugin_name(PMF_PLUGIN_FEATURE(factory));
    (g_strcmp0(module, "ffmpeg") == 0 ? wrappers : ours).push_back(factory);
  }
  ASSERT_GT(wrappers.size(), 40u);
  std::set<std::string> preferred;
  for (guint i = 0; i < pmf_ffmpeg_n_codecs; i++) {
    if (const AVCodec *decoder = avcodec_find_decoder(pmf_ffmpeg_codecs[i].codec_id)) {
      gchar *name = pmf_ffmpeg_factory_name("ffdec_", decoder);
      preferred.insert(name);
      g_free(name);
    }
  }
  for (PmfElementFactory *wrapper : wrappers) {
    const std::string name = pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(wrapper));
    SCOPED_TRACE(name);
    const guint rank = pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(wrapper));
    PmfCaps *media = sink_caps_of(wrapper);
    std::vector<std::string> shadowing;
    for (PmfElementFactory *own : ours) {
      PmfCaps *takes = sink_caps_of(own);
      const std::string own_name = pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(own));
      const auto first = kWrapperFirst.find(name);
      if (first != kWrapperFirst.end() && first->second == own_name)
        EXPECT_TRUE(pmf_caps_can_intersect(media, takes)) << own_name;
      else if (pmf_caps_can_intersect(media, takes) && decodes(own)) {
        const guint own_rank = pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(own));
        shadowing.push_back(own_name);
        EXPECT_TRUE(rank < own_rank || own_rank < PMF_RANK_MARGINAL)
            << own_name << " at " << own_rank;
      }
      pmf_caps_unref(takes);
    }
    pmf_caps_unref(media);
    const bool primary = shadowing.empty() && preferred.count(name) > 0;
    EXPECT_EQ(rank, primary ? guint(PMF_RANK_PRIMARY) : guint(PMF_RANK_MARGINAL));
  }
  pmf_plugin_feature_list_free(decoders);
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
  const char *codec;  // as ffprobe names it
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
  const auto codec = probe(file, kind, "stream", "codec_name");
  ASSERT_FALSE(codec.empty());
  EXPECT_EQ(codec[0].at(0), c.codec);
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
                   "out.mp4", false, "h264"},
        EncodeCase{"h264_matroska", "ffenc_libx264 max-bframes=2", "matroskamux", "out.mkv", false,
                   "h264"},
        EncodeCase{"h264_ts", "ffenc_libx264 max-bframes=2", "mpegtsmux", "out.ts", false, "h264"},
        EncodeCase{"mpeg4_mp4", "ffenc_mpeg4 gop-size=5 max-bframes=1", "mp4mux", "out.mp4", false,
                   "mpeg4"},
        EncodeCase{"mpeg4_matroska", "ffenc_mpeg4 gop-size=5", "matroskamux", "out.mkv", false,
                   "mpeg4"},
        EncodeCase{"mpeg4_ts", "ffenc_mpeg4 gop-size=5", "mpegtsmux", "out.ts", false, "mpeg4"},
        EncodeCase{"mp3_mp4", "ffenc_libmp3lame bitrate=128000", "mp4mux", "out.mp4", true, "mp3"},
        EncodeCase{"mp3_matroska", "ffenc_libmp3lame", "matroskamux", "out.mka", true, "mp3"},
        EncodeCase{"mp3_ts", "ffenc_libmp3lame", "mpegtsmux", "out.ts", true, "mp3"},
        EncodeCase{"aac_mp4", "ffenc_aac bitrate=96000", "mp4mux", "out.mp4", true, "aac", true},
        EncodeCase{"aac_matroska", "ffenc_aac", "matroskamux", "out.mka", true, "aac"},
        EncodeCase{"aac_ts", "ffenc_aac", "mpegtsmux", "out.ts", true, "aac"},
        EncodeCase{"ac3_matroska", "ffenc_ac3", "matroskamux", "out.mka", true, "ac3"},
        EncodeCase{"ac3_ts", "ffenc_ac3", "mpegtsmux", "out.ts", true, "ac3"},
        EncodeCase{"flac_matroska", "ffenc_flac", "matroskamux", "out.mka", true, "flac"},
        EncodeCase{"flac_ogg", "ffenc_flac", "oggmux", "out.ogg", true, "flac"},
        EncodeCase{"h265_matroska", "ffenc_libx265 options=x265-params=log-level=none",
                   "matroskamux", "out.mkv", false, "hevc"},
        EncodeCase{"vp9_matroska", "ffenc_libvpx_vp9 options=deadline=realtime", "matroskamux",
                   "out.mkv", false, "vp9"},
        EncodeCase{"opus_matroska", "ffenc_libopus", "matroskamux", "out.mka", true, "opus"},
        EncodeCase{"eac3_matroska", "ffenc_eac3", "matroskamux", "out.mka", true, "eac3"}),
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
