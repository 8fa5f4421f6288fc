// The ffmpeg module's decoders (their factories are checked with the encoders'): each codec on
// files ffmpeg makes at test time, through the tree's parser (H.264 also from MP4 through qtdemux,
// headers from "codec_data"), against ffmpeg's own decoding byte for byte (the same library),
// counts against ffprobe and timestamps; between test pads: damaged packets as warnings until a run
// of them ends the stream, DISCONT after a flush, conversion and latency queries; the channel
// positions of surround sound.
#include <gtest/gtest.h>
#include <pmf/audio/multichannel.h>
#include <pmf/base/pmfdecodeerrors.h>

#include <set>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegdec.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::ffmpeg::test {
namespace {

using pmf::test::Bytes;

// One codec: how ffmpeg makes a file of it, the parser in front of the decoder, and how
// ffmpeg writes its decoding raw.
struct CodecCase {
  const char *name;
  const char *file;                      // made in the temporary directory
  std::vector<std::string> encode_args;  // after the input
  const char *parser;                    // NULL: the decoder reads the file itself
  const char *decoder;
  PmfClockTime frame_time = 40 * PMF_MSECOND;  // video: the parser's picture duration
  // Video: the picture size. At 128 pixels a row every plane's stride meets libavcodec's
  // alignment and pictures are decoded in place; at 96 the chroma rows do not and pictures
  // are copied out.
  const char *size = "128x64";
};

std::string case_name(const ::testing::TestParamInfo<CodecCase> &info) {
  return info.param.name;
}

class FFMpegDecCodec : public ::testing::TestWithParam<CodecCase> {};

bool is_audio(const CodecCase &c) {
  const std::set<std::string> audio{"ffdec_mp2",  "ffdec_mp3float", "ffdec_ac3",
                                    "ffdec_eac3", "ffdec_dca",      "ffdec_aac"};
  return audio.count(c.decoder) > 0;
}

TEST_P(FFMpegDecCodec, DecodesAsFFmpegDoes) {
  const CodecCase &c = GetParam();
  const bool audio = is_audio(c);
  pmf::test::TempDir dir;
  const std::string file = dir.path(c.file);
  std::vector<std::string> args{"-f", "lavfi", "-i"};
  args.push_back(audio ? "aevalsrc=0.4*sin(2*PI*(200+300*t)*t)|0.3*sin(2*PI*523*t):s=48000:d=1"
                       : std::string("testsrc=size=") + c.size + ":rate=25,format=yuv420p");
  args.insert(args.end(), c.encode_args.begin(), c.encode_args.end());
  args.push_back(file);
  pmf::test::run_ffmpeg_tool(args);

  std::string launch = "filesrc location=" + file;
  if (c.parser)
    launch += std::string(" ! ") + c.parser;
  launch += std::string(" ! ") + c.decoder;
  const auto got = pmf::test::decode_with(launch);
  ASSERT_EQ(got.error, "");
  ASSERT_FALSE(got.buffers.empty());

  // ffmpeg's decoding (not bit-exact: as libavcodec decodes by default), in the format our
  // output has.
  const auto ffmpeg_decode = [](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"ffmpeg", "-nostdin", "-y", "-v", "error"});
    pmf::test::run_tool(argv);
  };
  std::string raw_format;
  if (audio)
    raw_format = got.caps.find("audio/x-raw-float") == 0 ? "f32le" : "s16le";
  const std::string reference = dir.path("reference.raw");
  if (audio) {
    ffmpeg_decode({"-i", file, "-f", raw_format, "-c:a", "pcm_" + raw_format, reference});
  } else {
    const char *pix_fmt = got.caps.find("video/x-raw-rgb") != 0               ? "yuv420p"
                          : got.caps.find("bpp=(int)32") != std::string::npos ? "bgra"
                                                                              : "rgb24";
    ffmpeg_decode(
        {"-i", file, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", pix_fmt, reference});
  }
  const Bytes want = pmf::test::read_file(reference), all = pmf::test::joined(got);
  EXPECT_EQ(all.size(), want.size()) << got.caps;
  EXPECT_TRUE(all == want);

  EXPECT_EQ(std::to_string(got.buffers.size()),
            pmf::test::ffprobe_entry(file, audio ? "a" : "v", "stream=nb_read_frames"));
  EXPECT_TRUE(got.disconts[0]);
  PmfClockTime expected = 0;
  for (std::size_t i = 0; i < got.buffers.size(); i++) {
    if (std::string(c.decoder) == "ffdec_png")
      break;
    EXPECT_EQ(got.times[i], audio ? expected : i * c.frame_time) << i;
    expected += got.durations[i];
  }
}

const std::vector<std::string> kVideoFrames{"-frames:v", "12", "-g", "5", "-bf", "2"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, FFMpegDecCodec,
    ::testing::Values(
        CodecCase{"mpeg1video", "in.m1v", with({"-c:v", "mpeg1video"}, kVideoFrames),
                  "mpegvideoparse", "ffdec_mpeg1video"},
        CodecCase{"mpeg2video", "in.m2v", with({"-c:v", "mpeg2video"}, kVideoFrames),
                  "mpegvideoparse", "ffdec_mpeg2video"},
        CodecCase{"mpeg4", "in.m4v", with({"-c:v", "mpeg4", "-f", "m4v"}, kVideoFrames),
                  "mpeg4videoparse", "ffdec_mpeg4"},
        CodecCase{"h263",
                  "in.h263",
                  {"-c:v", "h263", "-s", "128x96", "-frames:v", "12", "-g", "5"},
                  "h263parse",
                  "ffdec_h263",
                  33366666},
        // Four slices a picture, for the decoder's threads.
        CodecCase{
            "h264", "in.h264",
            with({"-c:v", "libx264", "-preset", "fast", "-x264-params", "slices=4"}, kVideoFrames),
            "h264parse", "ffdec_h264"},
        CodecCase{"h264_copied", "in.h264",
                  with({"-c:v", "libx264", "-preset", "fast"}, kVideoFrames), "h264parse",
                  "ffdec_h264", 40 * PMF_MSECOND, "96x64"},
        CodecCase{"mpeg4_copied", "in.m4v", with({"-c:v", "mpeg4", "-f", "m4v"}, kVideoFrames),
                  "mpeg4videoparse", "ffdec_mpeg4", 40 * PMF_MSECOND, "96x64"},
        // avcC "codec_data" and length-prefixed units, as the demuxer gives them.
        CodecCase{"h264_in_mp4", "in.mp4",
                  with({"-c:v", "libx264", "-preset", "fast"}, kVideoFrames), "qtdemux",
                  "ffdec_h264"},
        CodecCase{"dirac",
                  "in.drc",
                  {"-c:v", "vc2", "-frames:v", "6", "-f", "dirac"},
                  "diracparse",
                  "ffdec_dirac"},
        CodecCase{"png", "in.png", {"-frames:v", "1", "-pix_fmt", "rgb24"}, nullptr, "ffdec_png"},
        CodecCase{
            "png_palette", "in.png", {"-frames:v", "1", "-pix_fmt", "pal8"}, nullptr, "ffdec_png"},
        CodecCase{"mp2", "in.mp2", {"-c:a", "mp2"}, "mpegaudioparse", "ffdec_mp2"},
        CodecCase{"mp3",
                  "in.mp3",
                  {"-c:a", "libmp3lame", "-write_xing", "0"},
                  "mpegaudioparse",
                  "ffdec_mp3float"},
        CodecCase{"ac3", "in.ac3", {"-c:a", "ac3"}, "ac3parse", "ffdec_ac3"},
        CodecCase{"eac3", "in.eac3", {"-c:a", "eac3"}, "ac3parse", "ffdec_eac3"},
        CodecCase{"dts", "in.dts", {"-c:a", "dca", "-strict", "-2"}, "dcaparse", "ffdec_dca"},
        CodecCase{"aac", "in.aac", {"-c:a", "aac"}, "aacparse", "ffdec_aac"}),
    case_name);

// A video stream as its parser hands it on: the packets, their times and the caps.
struct Parsed {
  std::vector<Bytes> packets;
  std::vector<PmfClockTime> times;
  pmf::CapsRef caps;
};

// ffmpeg's file of 12 test pictures of |size| made with |encode_args|, cut by |parser|
// (NULL: the file is one packet, of |caps_text|).
Parsed parse_video(const pmf::test::TempDir &dir, const char *file, const std::string &size,
                   const std::vector<std::string> &encode_args, const char *parser,
                   const char *caps_text = nullptr) {
  const std::string path = dir.path(file);
  std::vector<std::string> args{"-f", "lavfi", "-i",
                                "testsrc=size=" + size + ":rate=25,format=yuv420p"};
  args.insert(args.end(), encode_args.begin(), encode_args.end());
  args.push_back(path);
  pmf::test::run_ffmpeg_tool(args);
  Parsed parsed;
  if (!parser) {
    parsed.packets.push_back(pmf::test::read_file(path));
    parsed.times.push_back(0);
    parsed.caps = pmf::CapsRef(pmf::kAdopt, pmf_caps_from_string(caps_text));
    return parsed;
  }
  const auto got = pmf::test::decode_with("filesrc location=" + path + " ! " + parser);
  EXPECT_EQ(got.error, "");
  parsed.packets = got.buffers;
  parsed.times = got.times;
  parsed.caps = pmf::CapsRef(pmf::kAdopt, pmf_caps_from_string(got.caps.c_str()));
  return parsed;
}

// What libavcodec was given to decode into, every buffer held until the end so that no buffer
// made later can take its place in memory.
struct HandedOut {
  int (*get_buffer)(AVCodecContext *, AVFrame *, int) = nullptr;
  std::vector<AVBufferRef *> held;

  HandedOut() = default;
  HandedOut(const HandedOut &) = delete;
  HandedOut &operator=(const HandedOut &) = delete;
  ~HandedOut() {
    for (AVBufferRef *ref : held)
      av_buffer_unref(&ref);
  }

  // Whether the bytes of |buffer| lie in memory handed to libavcodec.
  bool holds(PmfBuffer *buffer) const {
    const guint8 *data = PMF_BUFFER_DATA(buffer);
    for (const AVBufferRef *ref : held) {
      if (data >= ref->data && data + PMF_BUFFER_SIZE(buffer) <= ref->data + ref->size)
        return true;
    }
    return false;
  }

  // Wraps the get_buffer2 of |element|'s open decoder.
  void watch(PmfElement *element) {
    // The element is the module's, of a type this test's copy of the library does not register:
    // its record is read as it is laid out.
    AVCodecContext *context = reinterpret_cast<PmfFFMpegDec *>(element)->context;
    ASSERT_NE(context, nullptr);
    get_buffer = context->get_buffer2;
    context->opaque = this;
    context->get_buffer2 = [](AVCodecContext *c, AVFrame *frame, int flags) noexcept {
      auto *self = static_cast<HandedOut *>(c->opaque);
      const int status = self->get_buffer(c, frame, flags);
      for (int i = 0; status == 0 && i < AV_NUM_DATA_POINTERS && frame->buf[i]; i++)
        self->held.push_back(av_buffer_ref(frame->buf[i]));
      return status;
    };
  }
};

struct InPlaceCase {
  const char *name;
  const char *decoder;
  const char *file;
  std::vector<std::string> encode_args;
  const char *parser;
  const char *size;
  bool in_place;  // every picture pushed lies in memory libavcodec decoded into
};

std::string in_place_case_name(const ::testing::TestParamInfo<InPlaceCase> &info) {
  return info.param.name;
}

class FFMpegDecInPlace : public ::testing::TestWithParam<InPlaceCase> {};

// Where the video library's layout meets what the codec needs, each picture goes out in the
// memory the codec decoded it into; where it does not (96 pixels a row: 48-byte chroma rows
// against the codec's alignment; 120 rows: the codec writes whole macroblock rows past them),
// each is copied out. Either way the pictures are ffmpeg's.
TEST_P(FFMpegDecInPlace, PushesThePictureTheCodecDecodedInto) {
  const InPlaceCase &c = GetParam();
  pmf::test::TempDir dir;
  const Parsed parsed =
      parse_video(dir, c.file, c.size, c.encode_args, c.parser, c.parser ? nullptr : "image/png");
  ASSERT_FALSE(parsed.packets.empty());
  HandedOut handed;
  pmf::test::CheckedElement dec(c.decoder);
  {
    PmfPad *sink = pmf_element_get_static_pad(dec.element(), "sink");
    ASSERT_TRUE(pmf_pad_set_caps(sink, parsed.caps.get()));
    pmf_object_unref(sink);
  }
  handed.watch(dec.element());
  for (std::size_t i = 0; i < parsed.packets.size(); i++)
    ASSERT_EQ(dec.push(parsed.packets[i].data(), parsed.packets[i].size(), parsed.caps.get(),
                       parsed.times[i]),
              PMF_FLOW_OK)
        << i;
  ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_eos()));
  const auto out = dec.output();
  ASSERT_EQ(out.size(), c.parser ? 12u : 1u);
  Bytes all;
  for (std::size_t i = 0; i < out.size(); i++) {
    EXPECT_EQ(handed.holds(out[i]), c.in_place) << i;
    all.insert(all.end(), PMF_BUFFER_DATA(out[i]),
               PMF_BUFFER_DATA(out[i]) + PMF_BUFFER_SIZE(out[i]));
  }
  // And decoded as ffmpeg decodes, whichever way the pictures came out.
  const std::string reference = dir.path("reference.raw");
  pmf::test::run_tool({"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", dir.path(c.file), "-f",
                       "rawvideo", "-pix_fmt", c.parser ? "yuv420p" : "rgb24", reference});
  EXPECT_TRUE(all == pmf::test::read_file(reference));
}

const std::vector<std::string> kReordered{"-frames:v", "12", "-g", "5", "-bf", "2"};

INSTANTIATE_TEST_SUITE_P(
    Codecs, FFMpegDecInPlace,
    ::testing::Values(
        InPlaceCase{"h264", "ffdec_h264", "in.h264",
                    with({"-c:v", "libx264", "-x264-params", "slices=4"}, kReordered), "h264parse",
                    "640x480", true},
        InPlaceCase{"mpeg2video", "ffdec_mpeg2video", "in.m2v",
                    with({"-c:v", "mpeg2video"}, kReordered), "mpegvideoparse", "128x64", true},
        InPlaceCase{"mpeg4", "ffdec_mpeg4", "in.m4v",
                    with({"-c:v", "mpeg4", "-f", "m4v"}, kReordered), "mpeg4videoparse", "128x64",
                    true},
        InPlaceCase{"png",
                    "ffdec_png",
                    "in.png",
                    {"-frames:v", "1", "-pix_fmt", "rgb24"},
                    nullptr,
                    "128x64",
                    true},
        InPlaceCase{"h264_copied", "ffdec_h264", "in.h264", with({"-c:v", "libx264"}, kReordered),
                    "h264parse", "96x64", false},
        // 120 rows end inside a macroblock row: the codec writes 8 rows past the luma plane.
        InPlaceCase{"h264_taller_coded", "ffdec_h264", "in.h264",
                    with({"-c:v", "libx264"}, kReordered), "h264parse", "256x120", false}),
    in_place_case_name);

// A picture the codec keeps as a reference reaches downstream unwritable: an element that
// writes into its pictures makes its own copy first, and the decoding stays intact. The codec
// never writes into a picture once it is out: each stays as it came, and becomes the holder's
// own (writable) once the codec lets go.
TEST(FFMpegDecInPlaceHolds, ReferencePicturesStayTheCodecsWhileItReadsThem) {
  pmf::test::TempDir dir;
  // Every picture is a reference for the next.
  const Parsed parsed =
      parse_video(dir, "in.m2v", "128x64", {"-frames:v", "12", "-c:v", "mpeg2video", "-bf", "0"},
                  "mpegvideoparse");
  ASSERT_EQ(parsed.packets.size(), 12u);
  const std::string reference = dir.path("reference.yuv");
  pmf::test::run_tool({"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", dir.path("in.m2v"), "-f",
                       "rawvideo", "-pix_fmt", "yuv420p", reference});
  const Bytes want = pmf::test::read_file(reference);

  for (const bool scribble : {true, false}) {
    SCOPED_TRACE(scribble ? "written downstream" : "kept downstream");
    static bool scribbling;
    static std::vector<bool> writable;
    static Bytes arrived;
    scribbling = scribble;
    writable.clear();
    arrived.clear();
    pmf::test::CheckedElement dec("ffdec_mpeg2video");
    pmf_pad_set_chain_function(dec.sink(), [](PmfPad *, PmfBuffer *buffer) noexcept {
      writable.push_back(pmf_buffer_is_writable(buffer));
      arrived.insert(arrived.end(), PMF_BUFFER_DATA(buffer),
                     PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
      if (!scribbling) {
        buffers = g_list_append(buffers, buffer);
        return PMF_FLOW_OK;
      }
      // An element that draws over the picture.
      buffer = pmf_buffer_make_writable(buffer);
      memset(PMF_BUFFER_DATA(buffer), 0x5a, PMF_BUFFER_SIZE(buffer));
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    });
    for (std::size_t i = 0; i < parsed.packets.size(); i++)
      ASSERT_EQ(dec.push(parsed.packets[i].data(), parsed.packets[i].size(), parsed.caps.get(),
                         parsed.times[i]),
                PMF_FLOW_OK);
    ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_eos()));
    ASSERT_EQ(writable.size(), 12u);
    for (std::size_t i = 0; i < writable.size(); i++)
      EXPECT_FALSE(writable[i]) << i;
    EXPECT_TRUE(arrived == want);
    if (scribble)
      continue;
    // Once the decoder is closed, nothing but the holder has the pictures: the same bytes, now
    // the holder's to write.
    ASSERT_EQ(pmf_element_set_state(dec.element(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
    const auto out = dec.output();
    ASSERT_EQ(out.size(), 12u);
    Bytes kept;
    for (PmfBuffer *b : out) {
      kept.insert(kept.end(), PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
      EXPECT_TRUE(pmf_buffer_is_writable(b));
    }
    EXPECT_TRUE(kept == want);
  }
}

// What the decoder's properties change, on MPEG-4 part 2 with a key frame every 5 pictures:
// "lowres" halves the picture in each direction per step, "skip-frame" leaves out all but the
// key frames, each still at its own time.
TEST(FFMpegDecProperties, LowresAndSkipFrame) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("in.m4v");
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=128x64:rate=25,format=yuv420p",
                              "-frames:v", "12", "-c:v", "mpeg4", "-g", "5", "-bf", "0", "-f",
                              "m4v", file});
  const struct {
    const char *properties;
    const char *size;
    std::vector<PmfClockTime> times;
  } rows[] = {
      {"",
       "width=(int)128, height=(int)64",
       {0, 40, 80, 120, 160, 200, 240, 280, 320, 360, 400, 440}},
      {"lowres=1",
       "width=(int)64, height=(int)32",
       {0, 40, 80, 120, 160, 200, 240, 280, 320, 360, 400, 440}},
      {"skip-frame=non-key", "width=(int)128, height=(int)64", {0, 200, 400}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.properties);
    const auto got = pmf::test::decode_with("filesrc location=" + file +
                                            " ! mpeg4videoparse ! ffdec_mpeg4 " + row.properties);
    ASSERT_EQ(got.error, "");
    EXPECT_NE(got.caps.find(row.size), std::string::npos) << got.caps;
    std::vector<PmfClockTime> times;
    for (PmfClockTime t : got.times)
      times.push_back(t / PMF_MSECOND);
    EXPECT_EQ(times, row.times);
  }
}

TEST(FFMpegDecAudio, MultichannelOutputNamesItsPositions) {
  pmf::test::TempDir dir;
  const std::string ac3 = dir.path("surround.ac3");
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
                              "0.2", "-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a",
                              "ac3", ac3});
  const auto got = pmf::test::decode_with("filesrc location=" + ac3 + " ! ac3parse ! ffdec_ac3");
  ASSERT_EQ(got.error, "");
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(got.caps.c_str()));
  ASSERT_TRUE(caps.get()) << got.caps;
  PmfAudioChannelPosition *positions =
      pmf_audio_get_channel_positions(pmf_caps_get_structure(caps.get(), 0));
  ASSERT_NE(positions, nullptr) << got.caps;
  const PmfAudioChannelPosition want[] = {
      PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,   PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
      PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER, PMF_AUDIO_CHANNEL_POSITION_LFE,
      PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT,    PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT};
  for (std::size_t c = 0; c < G_N_ELEMENTS(want); c++)
    EXPECT_EQ(positions[c], want[c]) << c;
  g_free(positions);
}

// The warnings |dec| posted since the last call.
int warnings(pmf::test::CheckedElement &dec) {
  const auto messages = dec.pop_messages(PMF_MESSAGE_WARNING);
  for (PmfMessage *m : messages)
    pmf_message_unref(m);
  return int(messages.size());
}

// The access units of an H.264 stream in MP4 (avcC "codec_data", length-prefixed units), as
// qtdemux hands them, taken out of ffmpeg's file with ffmpeg's own bitstream copy.
class FFMpegDecBetweenPads : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string y4m = dir_.path("in.y4m"), annexb = dir_.path("in.h264");
    pmf::test::make_test_video(y4m, 64, 48, 10);
    // Every unit on its own, no B-frames: one picture out for each packet in.
    pmf::test::run_ffmpeg_tool({"-i", y4m, "-c:v", "libx264", "-bf", "0", "-g", "4", annexb});
    frames_ = split_annexb(pmf::test::read_file(annexb));
    ASSERT_GE(frames_.size(), 10u);
  }

  // The access units of an Annex B stream of one slice a picture, parameter sets kept with the
  // picture that follows them.
  static std::vector<Bytes> split_annexb(const Bytes &data) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < data.size(); i++) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
        starts.push_back(i);
    }
    std::vector<Bytes> units;
    Bytes current;
    for (std::size_t n = 0; n < starts.size(); n++) {
      const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : data.size();
      const int type = data[starts[n] + 3] & 0x1f;
      current.insert(current.end(), {0, 0, 0});
      current.insert(current.end(), data.begin() + std::ptrdiff_t(starts[n]),
                     data.begin() + std::ptrdiff_t(end));
      if (type == 1 || type == 5) {
        units.push_back(current);
        current.clear();
      }
    }
    return units;
  }

  PmfFlowReturn push(pmf::test::CheckedElement &dec, const Bytes &frame, PmfClockTime time) {
    return dec.push(frame.data(), frame.size(), caps_.get(), time, 40 * PMF_MSECOND);
  }

  pmf::test::TempDir dir_;
  std::vector<Bytes> frames_;
  pmf::CapsRef caps_{pmf::kAdopt,
                     pmf_caps_from_string("video/x-h264, stream-format = (string) byte-stream, "
                                          "framerate = (fraction) 25/1")};
};

TEST_F(FFMpegDecBetweenPads, WarnsOfDamagedPacketsUntilARunOfThemEndsTheStream) {
  pmf::test::CheckedElement dec("ffdec_h264");
  ASSERT_EQ(push(dec, frames_[0], 0), PMF_FLOW_OK);
  ASSERT_EQ(dec.output().size(), 1u);
  // A unit whose header names no picture parameter set that exists.
  const Bytes damaged{0, 0, 0, 1, 0x41, 0xff, 0xff, 0xff, 0xff, 0xff};
  for (int i = 1; i < PMF_DECODE_ERROR_RUN_DEFAULT_MAX; i++)
    EXPECT_EQ(push(dec, damaged, i * 40 * PMF_MSECOND), PMF_FLOW_OK) << i;
  EXPECT_EQ(warnings(dec), PMF_DECODE_ERROR_RUN_DEFAULT_MAX - 1);
  // A good picture ends the run and comes out marked as following a gap.
  ASSERT_EQ(push(dec, frames_[4], 160 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_EQ(dec.output().size(), 2u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(dec.output()[1]));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(dec.output()[1]), 160 * PMF_MSECOND);
  for (int i = 1; i < PMF_DECODE_ERROR_RUN_DEFAULT_MAX; i++)
    EXPECT_EQ(push(dec, damaged, 0), PMF_FLOW_OK) << i;
  warnings(dec);
  EXPECT_EQ(push(dec, damaged, 0), PMF_FLOW_ERROR);
  EXPECT_EQ(dec.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)));
}

TEST_F(FFMpegDecBetweenPads, MarksTheFirstPictureAfterAFlush) {
  pmf::test::CheckedElement dec("ffdec_h264");
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(push(dec, frames_[std::size_t(i)], i * 40 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_flush_start()));
  ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_flush_stop()));
  ASSERT_EQ(push(dec, frames_[4], 0), PMF_FLOW_OK);
  const auto out = dec.output();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[0]));
  EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(out[1]));
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[3]));
}

TEST_F(FFMpegDecBetweenPads, ConvertsBetweenFramesBytesAndTime) {
  pmf::test::CheckedElement dec("ffdec_h264");
  ASSERT_EQ(push(dec, frames_[0], 0), PMF_FLOW_OK);
  PmfPad *src = pmf_element_get_static_pad(dec.element(), "src");
  const gint64 frame_size = 64 * 48 * 3 / 2;
  const struct {
    PmfFormat from;
    gint64 value;
    PmfFormat to;
    gint64 want;
  } rows[] = {
      {PMF_FORMAT_DEFAULT, 5, PMF_FORMAT_TIME, 200 * PMF_MSECOND},
      {PMF_FORMAT_TIME, 200 * PMF_MSECOND, PMF_FORMAT_DEFAULT, 5},
      {PMF_FORMAT_BYTES, 3 * frame_size, PMF_FORMAT_TIME, 120 * PMF_MSECOND},
      {PMF_FORMAT_TIME, 80 * PMF_MSECOND, PMF_FORMAT_BYTES, 2 * frame_size},
  };
  for (const auto &row : rows) {
    PmfQuery *query = pmf_query_new_convert(row.from, row.value, row.to);
    EXPECT_TRUE(pmf_pad_query(src, query));
    gint64 got = -1;
    pmf_query_parse_convert(query, nullptr, nullptr, nullptr, &got);
    EXPECT_EQ(got, row.want) << row.value;
    pmf_query_unref(query);
  }
  pmf_object_unref(src);
}

// Upstream's latency plus the pictures the decoder holds back for reordering, as many as the
// stream says it reorders.
TEST_F(FFMpegDecBetweenPads, LatencyAddsThePicturesHeldForReordering) {
  const std::string y4m = dir_.path("in.y4m"), annexb = dir_.path("reordered.h264");
  pmf::test::make_test_video(y4m, 64, 48, 10);
  pmf::test::run_ffmpeg_tool({"-i", y4m, "-c:v", "libx264", "-bf", "2", annexb});
  const int reorder = std::stoi(pmf::test::ffprobe_entry(annexb, "v", "stream=has_b_frames"));
  ASSERT_GT(reorder, 0);
  const std::vector<Bytes> units = split_annexb(pmf::test::read_file(annexb));

  pmf::test::CheckedElement dec("ffdec_h264");
  pmf_pad_set_query_function(dec.src(), [](PmfPad *, PmfQuery *query) noexcept -> gboolean {
    if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
      return FALSE;
    pmf_query_set_latency(query, TRUE, 10 * PMF_MSECOND, PMF_CLOCK_TIME_NONE);
    return TRUE;
  });
  PmfPad *src = pmf_element_get_static_pad(dec.element(), "src");
  const auto latency = [&] {
    PmfQuery *query = pmf_query_new_latency();
    EXPECT_TRUE(pmf_pad_query(src, query));
    gboolean live = FALSE;
    PmfClockTime min = 0, max = 0;
    pmf_query_parse_latency(query, &live, &min, &max);
    pmf_query_unref(query);
    EXPECT_TRUE(live);
    EXPECT_EQ(max, PMF_CLOCK_TIME_NONE);
    return min;
  };
  EXPECT_EQ(latency(), 10 * PMF_MSECOND);
  for (std::size_t i = 0; i < units.size(); i++)
    ASSERT_EQ(push(dec, units[i], i * 40 * PMF_MSECOND), PMF_FLOW_OK) << i;
  EXPECT_EQ(latency(), 10 * PMF_MSECOND + PmfClockTime(reorder) * 40 * PMF_MSECOND);
  pmf_object_unref(src);
}

// A latency message tells the pipeline when the pictures held back for reordering change, so
// that a live pipeline takes the new latency; a stream without reordering posts none.
TEST_F(FFMpegDecBetweenPads, PostsLatencyWhenTheReorderingChanges) {
  const std::string y4m = dir_.path("in.y4m"), annexb = dir_.path("reordered.h264");
  pmf::test::make_test_video(y4m, 64, 48, 10);
  pmf::test::run_ffmpeg_tool({"-i", y4m, "-c:v", "libx264", "-bf", "2", annexb});
  const std::vector<Bytes> reordered = split_annexb(pmf::test::read_file(annexb));
  const auto latency_messages = [&](const std::vector<Bytes> &units) {
    pmf::test::CheckedElement dec("ffdec_h264");
    for (std::size_t i = 0; i < units.size(); i++)
      EXPECT_EQ(push(dec, units[i], i * 40 * PMF_MSECOND), PMF_FLOW_OK) << i;
    int count = 0;
    while (PmfMessage *message = pmf_bus_pop(dec.bus())) {
      count += PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_LATENCY;
      pmf_message_unref(message);
    }
    return count;
  };
  EXPECT_GE(latency_messages(reordered), 1);
  EXPECT_EQ(latency_messages(frames_), 0);
}

}  // namespace
}  // namespace pmf::ffmpeg::test
