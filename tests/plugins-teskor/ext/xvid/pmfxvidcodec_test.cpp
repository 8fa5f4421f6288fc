// The xvid module as it registers: xvidenc with B-frames decoded by xviddec and by ffmpeg
// (counts, presentation times in decode order, the drain at end of stream), two passes through a
// statistics file in a temporary directory, tiny intra frames; xviddec on ffmpeg's MPEG-4 cut into
// pictures, against ffmpeg's own decoding, with a VOL size unlike the caps, caps without a size,
// the wait for a key frame and RGB565 output.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "plugins-teskor/ext/xvid/pmfxvid.h"
#include "tests/plugins-teskor/ext/xvid/xvid_test_media.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::xvid::test {
namespace {

// An element from the registry between test pads, the downstream one taking |sink_caps|.
class Between : public pmf::test::CheckedElement {
 public:
  explicit Between(const char *factory, const char *sink_caps = nullptr)
      : CheckedElement(factory, sink_caps) {}

  PmfFlowReturn push(const Bytes &bytes, PmfCaps *caps, PmfClockTime time,
                     PmfClockTime duration = 40 * PMF_MSECOND) {
    return CheckedElement::push(bytes.data(), bytes.size(), caps, time, duration);
  }
  bool send(PmfEvent *event) { return pmf_pad_push_event(src(), event); }
};

pmf::CapsRef i420_caps(int width, int height) {
  return pmf::test::caps(("video/x-raw-yuv, format = (fourcc) I420, width = (int) " +
                          std::to_string(width) + ", height = (int) " + std::to_string(height) +
                          ", framerate = (fraction) 25/1")
                             .c_str());
}

// Bytes of |buffers| one after the other.
Bytes joined(const std::vector<PmfBuffer *> &buffers) {
  Bytes out;
  for (PmfBuffer *b : buffers)
    out.insert(out.end(), PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
  return out;
}

// The I420 frames ffmpeg decodes from the MPEG-4 elementary stream |stream|.
std::vector<Bytes> ffmpeg_decode(const pmf::test::TempDir &dir, const Bytes &stream, int width,
                                 int height) {
  const std::string in = dir.path("stream.m4v"), out = dir.path("decoded.yuv");
  dir.write_file("stream.m4v", std::string(stream.begin(), stream.end()));
  run_ffmpeg({"-f", "m4v", "-i", in, "-f", "rawvideo", "-pix_fmt", "yuv420p", out});
  const Bytes all = pmf::test::read_file(out);
  const std::size_t frame = std::size_t(width) * height * 3 / 2;
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at + frame <= all.size(); at += frame)
    frames.emplace_back(all.begin() + at, all.begin() + at + frame);
  return frames;
}

// The place in presentation order of each of |sizes| pictures (in decode order) making up
// |stream|, by the byte position ffprobe gives each frame it decodes; -1 for one it shows none of.
std::vector<int> shown_at(const pmf::test::TempDir &dir, const Bytes &stream,
                          const std::vector<std::size_t> &sizes) {
  dir.write_file("shown.m4v", std::string(stream.begin(), stream.end()));
  const std::string positions =
      pmf::test::run_tool({"ffprobe", "-v", "error", "-f", "m4v", "-show_entries", "frame=pkt_pos",
                           "-of", "csv=p=0", dir.path("shown.m4v")});
  std::vector<long> shown;
  std::istringstream lines(positions);
  for (std::string line; std::getline(lines, line);)
    shown.push_back(std::stol(line));
  std::vector<int> places;
  long offset = 0;
  for (std::size_t size : sizes) {
    const auto at = std::find(shown.begin(), shown.end(), offset);
    places.push_back(at == shown.end() ? -1 : int(at - shown.begin()));
    offset += long(size);
  }
  return places;
}

constexpr int kWidth = 96, kHeight = 64, kFrames = 20;

TEST(XvidModule, RegistersEncoderAndDecoder) {
  pmf::test::expect_factory_details("xvidenc", PMF_RANK_SECONDARY, "xvid", "XviD video encoder",
                                    "Codec/Encoder/Video", "XviD encoder based on xvidcore");
  pmf::test::expect_factory_details("xviddec", PMF_RANK_NONE, "xvid", "XviD video decoder",
                                    "Codec/Decoder/Video", "XviD decoder based on xvidcore");
}

TEST(XvidEnc, PropertiesStartAtTheirDefaultsAndKeepWhatIsSet) {
  PmfElement *enc = pmf_element_factory_make("xvidenc", nullptr);
  ASSERT_NE(enc, nullptr);
  guint n = 0;
  GParamSpec **specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(enc), &n);
  guint marked = 0;
  for (guint i = 0; i < n; ++i) {
    if (specs[i]->owner_type != G_OBJECT_TYPE(enc))
      continue;
    ++marked;
    GValue value = G_VALUE_INIT, def = G_VALUE_INIT;
    g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(specs[i]));
    g_value_init(&def, G_PARAM_SPEC_VALUE_TYPE(specs[i]));
    g_object_get_property(G_OBJECT(enc), specs[i]->name, &value);
    g_param_value_set_default(specs[i], &def);
    EXPECT_EQ(g_param_values_cmp(specs[i], &value, &def), 0) << specs[i]->name;
    g_value_unset(&value);
    g_value_unset(&def);
  }
  g_free(specs);
  EXPECT_EQ(marked, 41u);
  gchar *file = nullptr;
  gint key = 0, pass = 0;
  g_object_get(enc, "statsfile", &file, "max-key-interval", &key, nullptr);
  EXPECT_STREQ(file, "xvid-stats.log");
  EXPECT_EQ(key, -10);
  g_free(file);
  g_object_set(enc, "pass", 3, "quantizer", 4, "statsfile", "other.log", "trellis", TRUE, nullptr);
  gboolean trellis = FALSE;
  g_object_get(enc, "pass", &pass, "statsfile", &file, "trellis", &trellis, nullptr);
  EXPECT_EQ(pass, 3);
  EXPECT_STREQ(file, "other.log");
  EXPECT_TRUE(trellis);
  g_free(file);

  // The settings are kept as presets through the framework's default implementation.
  pmf::test::TempDir presets;
  g_setenv("PMF_PRESET_DIR", presets.path().c_str(), TRUE);
  ASSERT_TRUE(PMF_IS_PRESET(enc));
  EXPECT_TRUE(pmf_preset_save_preset(PMF_PRESET(enc), "two-pass"));
  g_object_set(enc, "pass", 0, "statsfile", "third.log", nullptr);
  EXPECT_TRUE(pmf_preset_load_preset(PMF_PRESET(enc), "two-pass"));
  g_object_get(enc, "pass", &pass, "statsfile", &file, nullptr);
  EXPECT_EQ(pass, 3);
  EXPECT_STREQ(file, "other.log");
  g_free(file);
  g_unsetenv("PMF_PRESET_DIR");
  pmf_object_unref(enc);
}

TEST(XvidEnc, DataBeforeCapsIsNotNegotiatedAndShortFramesAreSkipped) {
  Between enc("xvidenc");
  EXPECT_EQ(enc.push(i420_frame(16, 16, 0), nullptr, 0), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(enc.first_error(), std::make_pair(PMF_CORE_ERROR, gint(PMF_CORE_ERROR_NEGOTIATION)));

  // Half a frame would be read past its end by the library: it is skipped with a warning.
  pmf::CapsRef caps = i420_caps(16, 16);
  const Bytes frame = i420_frame(16, 16, 0);
  EXPECT_EQ(enc.push(Bytes(frame.begin(), frame.begin() + frame.size() / 2), caps.get(), 0),
            PMF_FLOW_OK);
  std::vector<PmfMessage *> warnings = enc.pop_messages(PMF_MESSAGE_WARNING);
  EXPECT_EQ(warnings.size(), 1u);
  for (PmfMessage *message : warnings)
    pmf_message_unref(message);
  EXPECT_EQ(enc.push(frame, caps.get(), 40 * PMF_MSECOND), PMF_FLOW_OK);
  enc.send(pmf_event_new_eos());
  EXPECT_EQ(enc.output().size(), 1u);
}

// Encodes |frames| frames with xvidenc set up by |configure|; the output buffers' bytes,
// timestamps and key flags.
struct Encoded {
  Bytes stream;
  std::vector<std::size_t> sizes;
  std::vector<PmfClockTime> times;
  std::vector<bool> key;
  std::size_t before_eos = 0;  // buffers pushed before the end of stream
};

Encoded encode(int frames, int width, int height,
               const std::function<void(PmfElement *)> &configure,
               const std::string &statsfile = "") {
  Encoded result;
  Between enc("xvidenc");
  if (!statsfile.empty())
    g_object_set(enc.element(), "statsfile", statsfile.c_str(), nullptr);
  if (configure)
    configure(enc.element());
  pmf::CapsRef caps = i420_caps(width, height);
  for (int i = 0; i < frames; ++i)
    EXPECT_EQ(enc.push(i420_frame(width, height, i), caps.get(), i * 40 * PMF_MSECOND),
              PMF_FLOW_OK);
  result.before_eos = enc.output().size();
  enc.send(pmf_event_new_eos());
  for (PmfBuffer *b : enc.output()) {
    result.sizes.push_back(PMF_BUFFER_SIZE(b));
    result.times.push_back(PMF_BUFFER_TIMESTAMP(b));
    result.key.push_back(!PMF_BUFFER_FLAG_IS_SET(b, PMF_BUFFER_FLAG_DELTA_UNIT));
  }
  result.stream = joined(enc.output());
  EXPECT_EQ(enc.first_error().first, GQuark(0));
  return result;
}

TEST(XvidEnc, BFramesAreDrainedAtTheEndAndDecodeByXviddecAndFfmpeg) {
  pmf::test::TempDir dir;
  const Encoded encoded = encode(kFrames, kWidth, kHeight, [](PmfElement *enc) {
    g_object_set(enc, "max-bframes", 2, "pass", 3, "quantizer", 3, nullptr);
  });
  // Every input comes out, the last one from the drain's final call.
  ASSERT_EQ(encoded.times.size(), std::size_t(kFrames));
  // Frames held back for B-frames came out only at the end of stream.
  EXPECT_LT(encoded.before_eos, std::size_t(kFrames));
  // In decode order, each picture with the time of the place it is shown at.
  const std::vector<int> places = shown_at(dir, encoded.stream, encoded.sizes);
  bool reordered = false;
  for (std::size_t i = 0; i < encoded.times.size(); ++i) {
    EXPECT_EQ(encoded.times[i], places[i] * 40 * PMF_MSECOND) << i;
    reordered |= places[i] != int(i);
  }
  EXPECT_TRUE(reordered);
  EXPECT_TRUE(encoded.key[0]);
  EXPECT_FALSE(encoded.key[1]);

  const std::vector<Bytes> by_ffmpeg = ffmpeg_decode(dir, encoded.stream, kWidth, kHeight);
  ASSERT_EQ(by_ffmpeg.size(), encoded.times.size());
  for (std::size_t i = 0; i < by_ffmpeg.size(); ++i) {
    const Bytes source = i420_frame(kWidth, kHeight, int(i));
    EXPECT_GT(psnr(by_ffmpeg[i].data(), source.data(), source.size()), 30.0) << i;
  }

  // xviddec on the same stream cut into pictures, one picture per input.
  Between dec("xviddec", "video/x-raw-yuv, format = (fourcc) I420");
  pmf::CapsRef caps = pmf::test::caps(
      "video/x-xvid, width = (int) 96, height = (int) 64, "
      "framerate = (fraction) 25/1");
  const std::vector<Bytes> pictures = cut_pictures(encoded.stream);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(dec.push(pictures[i], caps.get(), encoded.times[i]), PMF_FLOW_OK);
  }
  dec.send(pmf_event_new_eos());
  const std::vector<PmfBuffer *> out = dec.output();
  // The end of stream takes the last reference picture the library holds.
  ASSERT_GE(out.size(), by_ffmpeg.size());
  // In low-delay mode B-frames come out in coding order: each picture is one of ffmpeg's,
  // and each of ffmpeg's, the last one too, is among them.
  std::vector<bool> matched(by_ffmpeg.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(PMF_BUFFER_SIZE(out[i]), guint(kWidth * kHeight * 3 / 2));
    double best = 0;
    std::size_t best_at = 0;
    for (std::size_t f = 0; f < by_ffmpeg.size(); ++f) {
      const double value = psnr(PMF_BUFFER_DATA(out[i]), by_ffmpeg[f].data(), by_ffmpeg[f].size());
      if (value > best) {
        best = value;
        best_at = f;
      }
    }
    EXPECT_GT(best, 40.0) << i;
    matched[best_at] = true;
  }
  for (std::size_t f = 0; f < matched.size(); ++f) {
    EXPECT_TRUE(matched[f]) << f;
  }
}

struct DrainCase {
  const char *name;
  int max_bframes, frames;
};

class XvidEncDrain : public ::testing::TestWithParam<DrainCase> {};

// Streams ending at different points of a B-frame group: a last frame left alone after a
// group, and a group ending the stream (the library codes its last frame as a reference one).
// Every picture has the time of the place it is shown at.
TEST_P(XvidEncDrain, EveryInputIsCodedOnceWithItsTime) {
  const DrainCase &c = GetParam();
  const Encoded encoded = encode(c.frames, 32, 32, [&c](PmfElement *enc) {
    g_object_set(enc, "max-bframes", c.max_bframes, "pass", 3, "quantizer", 3, nullptr);
  });
  ASSERT_EQ(encoded.times.size(), std::size_t(c.frames));
  pmf::test::TempDir dir;
  const std::vector<int> places = shown_at(dir, encoded.stream, encoded.sizes);
  for (std::size_t i = 0; i < encoded.times.size(); ++i) {
    EXPECT_EQ(encoded.times[i], places[i] * 40 * PMF_MSECOND) << i;
  }
  const std::vector<Bytes> decoded = ffmpeg_decode(dir, encoded.stream, 32, 32);
  ASSERT_EQ(decoded.size(), std::size_t(c.frames));
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const Bytes source = i420_frame(32, 32, int(i));
    EXPECT_GT(psnr(decoded[i].data(), source.data(), source.size()), 30.0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, XvidEncDrain,
                         ::testing::Values(DrainCase{"one_bframe_two_frames", 1, 2},
                                           DrainCase{"one_bframe_four_frames", 1, 4},
                                           DrainCase{"two_bframes_five_frames", 2, 5},
                                           DrainCase{"two_bframes_six_frames", 2, 6},
                                           DrainCase{"three_bframes_seven_frames", 3, 7},
                                           DrainCase{"four_bframes_seven_frames", 4, 7}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(XvidEnc, NegativeKeyIntervalsCountSecondsAndMotionZeroCodesEveryFrameIntra) {
  // Two seconds at 25 frames a second: a key frame every 50 frames.
  const Encoded seconds = encode(120, 32, 32, [](PmfElement *enc) {
    g_object_set(enc, "max-key-interval", -2, "max-bframes", 0, nullptr);
  });
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < seconds.key.size(); ++i)
    if (seconds.key[i])
      keys.push_back(i);
  EXPECT_EQ(keys, (std::vector<std::size_t>{0, 50, 100}));

  const Encoded intra = encode(10, 32, 32, [](PmfElement *enc) {
    g_object_set(enc, "motion", 0, "max-bframes", 0, nullptr);
  });
  ASSERT_EQ(intra.key.size(), 10u);
  for (bool key : intra.key) {
    EXPECT_TRUE(key);
  }
}

TEST(XvidEnc, TwoPassesThroughAStatisticsFile) {
  pmf::test::TempDir dir;
  const std::string stats = dir.path("stats.log");
  encode(
      kFrames, kWidth, kHeight, [](PmfElement *enc) { g_object_set(enc, "pass", 1, nullptr); },
      stats);
  ASSERT_TRUE(g_file_test(stats.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(pmf::test::read_file(stats).empty());
  const Encoded second = encode(
      kFrames, kWidth, kHeight,
      [](PmfElement *enc) { g_object_set(enc, "pass", 2, "bitrate", 200000, nullptr); }, stats);
  ASSERT_EQ(second.times.size(), std::size_t(kFrames));
  const std::vector<Bytes> decoded = ffmpeg_decode(dir, second.stream, kWidth, kHeight);
  ASSERT_EQ(decoded.size(), std::size_t(kFrames));
  const Bytes source = i420_frame(kWidth, kHeight, kFrames - 1);
  EXPECT_GT(psnr(decoded.back().data(), source.data(), source.size()), 25.0);
}

TEST(XvidEnc, TinyIntraFramesAtTheFinestQuantizerFitTheirBuffer) {
  pmf::test::TempDir dir;
  // Noise coded intra at quantizer 2 takes more bytes than the raw frame.
  static Bytes noise(16 * 16 * 3 / 2);
  guint32 seed = 12345;
  for (guint8 &b : noise)
    b = guint8((seed = seed * 1103515245 + 12345) >> 24);
  Between enc("xvidenc");
  g_object_set(enc.element(), "pass", 3, "quantizer", 2, "motion", 0, "max-bframes", 0,
               "min-iquant", 2, "max-iquant", 2, nullptr);
  pmf::CapsRef caps = i420_caps(16, 16);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(enc.push(noise, caps.get(), i * 40 * PMF_MSECOND), PMF_FLOW_OK);
  }
  enc.send(pmf_event_new_eos());
  const std::vector<PmfBuffer *> out = enc.output();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_GT(PMF_BUFFER_SIZE(out[1]), noise.size());
  for (PmfBuffer *b : out) {
    EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(b, PMF_BUFFER_FLAG_DELTA_UNIT));
  }
  const std::vector<Bytes> decoded = ffmpeg_decode(dir, joined(out), 16, 16);
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_GT(psnr(decoded[2].data(), noise.data(), noise.size()), 30.0);
}

// ffmpeg's MPEG-4 of a test picture, key frames every five pictures, and its own decoding.
class XvidDecFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string stream = dir_.path("ref.m4v"), yuv = dir_.path("ref.yuv");
    run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-frames:v", "10", "-c:v",
                "mpeg4", "-g", "5", "-bf", "0", "-f", "m4v", stream});
    pictures_ = cut_pictures(pmf::test::read_file(stream));
    ASSERT_EQ(pictures_.size(), 10u);
    reference_ = ffmpeg_decode(dir_, pmf::test::read_file(stream), 96, 64);
    ASSERT_EQ(reference_.size(), 10u);
  }

  pmf::test::TempDir dir_;
  std::vector<Bytes> pictures_;
  std::vector<Bytes> reference_;
};

struct CapsCase {
  const char *name;
  const char *caps;  // the sink caps; their size may differ from the stream's 96x64
};

class XvidDecSizes : public XvidDecFfmpeg, public ::testing::WithParamInterface<CapsCase> {};

TEST_P(XvidDecSizes, PicturesMatchFfmpegAtTheStreamsOwnSize) {
  Between dec("xviddec", "video/x-raw-yuv, format = (fourcc) I420");
  pmf::CapsRef caps = pmf::test::caps(GetParam().caps);
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    ASSERT_EQ(dec.push(pictures_[i], caps.get(), i * 40 * PMF_MSECOND), PMF_FLOW_OK) << i;
  }
  const std::vector<PmfBuffer *> out = dec.output();
  ASSERT_EQ(out.size(), 10u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(PMF_BUFFER_SIZE(out[i]), guint(96 * 64 * 3 / 2)) << i;
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), i * 40 * PMF_MSECOND) << i;
    EXPECT_GT(psnr(PMF_BUFFER_DATA(out[i]), reference_[i].data(), reference_[i].size()), 40.0) << i;
  }
  gint width = 0, height = 0;
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0);
  pmf_structure_get_int(s, "width", &width);
  pmf_structure_get_int(s, "height", &height);
  EXPECT_EQ(width, 96);
  EXPECT_EQ(height, 64);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, XvidDecSizes,
    ::testing::Values(
        CapsCase{"same_size",
                 "video/mpeg, mpegversion = (int) 4, systemstream = (boolean) false, "
                 "width = (int) 96, height = (int) 64, framerate = (fraction) 25/1"},
        CapsCase{"smaller_than_the_stream",
                 "video/x-xvid, width = (int) 32, height = (int) 32, framerate = (fraction) 25/1"},
        CapsCase{
            "larger_than_the_stream",
            "video/x-xvid, width = (int) 320, height = (int) 240, framerate = (fraction) 25/1"},
        CapsCase{"without_a_size", "video/x-xvid, framerate = (fraction) 25/1"}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(XvidDecFfmpeg, PicturesBeforeAKeyFrameAreDropped) {
  Between dec("xviddec", "video/x-raw-yuv, format = (fourcc) I420");
  pmf::CapsRef caps = pmf::test::caps("video/x-xvid, width = (int) 96, height = (int) 64");
  // The headers alone, then from the second picture on: the first key frame is the sixth.
  const Bytes &first = pictures_[0];
  std::size_t vop = 0;
  for (std::size_t i = 0; i + 3 < first.size(); ++i)
    if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && first[i + 3] == 0xb6) {
      vop = i;
      break;
    }
  ASSERT_GT(vop, 0u);
  ASSERT_EQ(dec.push(Bytes(first.begin(), first.begin() + vop), caps.get(), 0), PMF_FLOW_OK);
  for (std::size_t i = 1; i < pictures_.size(); ++i) {
    ASSERT_EQ(dec.push(pictures_[i], caps.get(), i * 40 * PMF_MSECOND), PMF_FLOW_OK);
  }
  const std::vector<PmfBuffer *> out = dec.output();
  ASSERT_EQ(out.size(), 5u);
  // The headers' input held its time for the first picture; each later one takes its
  // predecessor's.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 0u);
  EXPECT_GT(psnr(PMF_BUFFER_DATA(out[0]), reference_[5].data(), reference_[5].size()), 40.0);

  // A new segment waits for the next key frame again.
  dec.send(pmf_event_new_flush_start());
  dec.send(pmf_event_new_flush_stop());
  dec.send(pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  for (std::size_t i = 6; i < pictures_.size(); ++i) {
    ASSERT_EQ(dec.push(pictures_[i], caps.get(), i * 40 * PMF_MSECOND), PMF_FLOW_OK);
  }
  EXPECT_EQ(dec.output().size(), 5u);
}

TEST_F(XvidDecFfmpeg, Rgb565RowsAreRoundedToFourBytes) {
  Between dec("xviddec",
              "video/x-raw-rgb, bpp = (int) 16, depth = (int) 16, endianness = (int) 1234, "
              "red_mask = (int) 0xf800, green_mask = (int) 0x07e0, blue_mask = (int) 0x001f");
  pmf::CapsRef caps = pmf::test::caps("video/x-xvid, width = (int) 96, height = (int) 64");
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    ASSERT_EQ(dec.push(pictures_[i], caps.get(), i * 40 * PMF_MSECOND), PMF_FLOW_OK);
  }
  const std::vector<PmfBuffer *> out = dec.output();
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(PMF_BUFFER_SIZE(out[0]), guint(96 * 2 * 64));
  gint depth = 0;
  pmf_structure_get_int(pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0), "depth", &depth);
  EXPECT_EQ(depth, 16);
  // The picture's mean brightness against ffmpeg's mean luma.
  double rgb_mean = 0, luma_mean = 0;
  const guint8 *data = PMF_BUFFER_DATA(out[0]);
  for (int i = 0; i < 96 * 64; ++i) {
    const guint pixel = guint(data[2 * i] | (data[2 * i + 1] << 8));
    const double r = ((pixel >> 11) & 31) * 255.0 / 31, g = ((pixel >> 5) & 63) * 255.0 / 63,
                 b = (pixel & 31) * 255.0 / 31;
    rgb_mean += 0.299 * r + 0.587 * g + 0.114 * b;
    luma_mean += (reference_[0][i] - 16) * 255.0 / 219;
  }
  EXPECT_NEAR(rgb_mean / (96 * 64), luma_mean / (96 * 64), 8.0);
}

TEST(XvidDec, DataBeforeCapsIsNotNegotiatedAndGarbageIsAWarning) {
  Between dec("xviddec");
  EXPECT_EQ(dec.push(Bytes(100, 0x55), nullptr, 0), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(dec.first_error(), std::make_pair(PMF_CORE_ERROR, gint(PMF_CORE_ERROR_NEGOTIATION)));
  pmf::CapsRef caps = pmf::test::caps("video/x-xvid, width = (int) 96, height = (int) 64");
  EXPECT_EQ(dec.push(Bytes(100, 0x55), caps.get(), 0), PMF_FLOW_OK);
  EXPECT_TRUE(dec.output().empty());
}

}  // namespace
}  // namespace pmf::xvid::test
