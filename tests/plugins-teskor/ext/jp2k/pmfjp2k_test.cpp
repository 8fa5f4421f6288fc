// The jp2k module as it registers: jp2kdec between test pads on images opj_compress makes from
// ffmpeg's test pattern (RGB, 4:2:0 and 4:4:4 YUV, JP2, box-headed code streams), checked
// against opj_decompress or the lossless source; the images it refuses; quality of service;
// jp2kenc's output forms and its round trip through jp2kdec.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/video/video.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_jp2k.h"

namespace pmf::jp2k::test {
namespace {

using pmf::test::jp2k::Bytes;

// The caps the test sink pad offers; ANY when empty.
std::string peer_caps;
// How often the element asked what downstream takes.
int peer_caps_queries = 0;

// Stands in as the test sink pad's getcaps function. The callback gets just a pad, so the offer
// and the call count live in globals. The count lets the renegotiation test tell whether a push
// made the element ask downstream again. The caps are parsed anew on each call.
PmfCaps *offer_peer_caps(PmfPad *) noexcept {
  ++peer_caps_queries;
  return pmf_caps_from_string(peer_caps.empty() ? "ANY" : peer_caps.c_str());
}

// An element between test pads whose sink pad offers |peer_caps|.
class Jp2kTest : public ::testing::Test {
 protected:
  // The offer is a global, so one left set would carry over into the next test. The query count is
  // not reset here; the test that reads it zeroes it before each push.
  void TearDown() override { peer_caps.clear(); }

  // The offer is shared by the harnesses alive at the same time: making a second one changes what
  // the first one's sink pad answers from then on. Let the first go out of scope, or finish with
  // it, before calling this again.
  static std::unique_ptr<pmf::test::CheckedElement> make(const char *factory,
                                                         const std::string &peer = "") {
    peer_caps = peer;
    auto harness = std::make_unique<pmf::test::CheckedElement>(factory);
    pmf_pad_set_getcaps_function(harness->sink(), offer_peer_caps);
    return harness;
  }

  // Wraps the bytes in a new buffer with its own caps, timestamp and flags, and returns the flow
  // result of the push, so a test can change caps from one buffer to the next. The buffer is
  // handed over with the push and must not be touched here afterwards.
  static PmfFlowReturn push(pmf::test::CheckedElement &harness, const Bytes &bytes,
                            const std::string &caps, PmfClockTime time = 0, bool discont = false) {
    PmfCaps *c = pmf_caps_from_string(caps.c_str());
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
    // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
    if (!bytes.empty())
      std::memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
    pmf_buffer_set_caps(buffer, c);
    pmf_caps_unref(c);
    PMF_BUFFER_TIMESTAMP(buffer) = time;
    if (discont)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    return pmf_pad_push(harness.src(), buffer);
  }

  // Copies the data out, so the bytes stay usable after the harness that holds the buffer is gone.
  static Bytes bytes_of(PmfBuffer *buffer) {
    return Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  }

  // The domain and code of the first message of |type| on the bus; 0 and -1 when none.
  static std::pair<GQuark, gint> first_message(pmf::test::CheckedElement &harness,
                                               PmfMessageType type) {
    std::pair<GQuark, gint> result{0, -1};
    // The loop goes on after the first message because each popped message has to be unreferenced
    // here; later ones are released without being parsed. A type other than PMF_MESSAGE_ERROR is
    // parsed as a warning, so pass just those two types.
    for (PmfMessage *message : harness.pop_messages(type)) {
      if (result.first == 0) {
        GError *error = nullptr;
        if (type == PMF_MESSAGE_ERROR)
          pmf_message_parse_error(message, &error, nullptr);
        else
          pmf_message_parse_warning(message, &error, nullptr);
        result = {error->domain, error->code};
        g_error_free(error);
      }
      pmf_message_unref(message);
    }
    return result;
  }
};

// The samples of a raw frame, component after component, row after row, read through the
// video library's layout of |format|.
Bytes samples(PmfVideoFormat format, int width, int height, const guint8 *frame) {
  // Frames of different layouts give equal results when their pictures are equal: row padding and
  // the unused byte of a 32-bit pixel are stepped over, and I420 and YV12 both come out as Y, U,
  // V. A 96x80 4:2:0 frame gives 7680 + 1920 + 1920 = 11520 samples.
  Bytes out;
  for (int c = 0; c < 3; ++c) {
    const int offset = pmf_video_format_get_component_offset(format, c, width, height);
    const int stride = pmf_video_format_get_row_stride(format, c, width);
    const int inc = pmf_video_format_get_pixel_stride(format, c);
    for (int y = 0; y < pmf_video_format_get_component_height(format, c, height); ++y)
      for (int x = 0; x < pmf_video_format_get_component_width(format, c, width); ++x)
        out.push_back(frame[offset + y * stride + x * inc]);
  }
  return out;
}

// The function returns a value, so it can't use an ASSERT macro. Caps that don't parse mark the
// test as failed, but the caller still goes on with whatever format, width and height it has.
PmfVideoFormat format_of(PmfBuffer *buffer, int *width, int *height) {
  PmfVideoFormat format = PmfVideoFormat(0);
  EXPECT_TRUE(pmf_video_format_parse_caps(PMF_BUFFER_CAPS(buffer), &format, width, height));
  return format;
}

TEST(Jp2kModule, RegistersDecoderAndEncoder) {
  pmf::test::expect_factory_details("jp2kdec", PMF_RANK_MARGINAL, "jp2k",
                                    "Jasper JPEG2000 image decoder", "Codec/Decoder/Image",
                                    "Decodes JPEG2000 encoded images using jasper");
  pmf::test::expect_factory_details("jp2kenc", PMF_RANK_MARGINAL, "jp2k",
                                    "Jasper JPEG2000 image encoder", "Codec/Encoder/Image",
                                    "Encodes video to JPEG2000 using jasper");
  // The encoder offers presets, though it has no properties to keep.
  PmfElement *enc = pmf_element_factory_make("jp2kenc", nullptr);
  ASSERT_NE(enc, nullptr);
  EXPECT_TRUE(PMF_IS_PRESET(enc));
  pmf_object_unref(enc);
}

// How a decoding case's image is made and what the decoder should give for it.
struct DecodeCase {
  const char *name;
  const char *pix_fmt;           // ffmpeg's source format: "rgb24", "yuv420p", "yuv444p"
  std::vector<std::string> opj;  // opj_compress options
  const char *output_name;       // ".j2k" or ".jp2"
  const char *caps;              // the input caps
  const char *peer;              // what downstream offers
  const char *fourcc;            // expected YUV output, or nullptr for 24-bit RGB
  bool box_header;               // the stream goes behind an 8-byte box header
};

// Jp2kTest is a plain fixture, so the parameter interface is added beside it; the cases keep
// make(), push() and the clean-up.
class Jp2kDecodeTest : public Jp2kTest, public ::testing::WithParamInterface<DecodeCase> {};

// RGB images decode to opj_decompress's samples (lossy ones included); YUV ones, which
// opj_decompress turns into RGB, to the lossless source's samples, in the YUV layout the peer
// lists first.
TEST_P(Jp2kDecodeTest, DecodesToTheReferenceSamples) {
  const DecodeCase &param = GetParam();
  // The raw YUV options k420 and k444 spell out the same 96 by 80, so a change of size has to be
  // made there too.
  const int width = 96, height = 80;
  pmf::test::TempDir dir;
  const bool rgb = std::string(param.pix_fmt) == "rgb24";
  const std::string source = dir.path(rgb ? "in.ppm" : "in.raw");
  // A PPM file carries its size in its header. Raw YUV has none, which is why those cases pass
  // opj_compress the -F option.
  pmf::test::jp2k::write_test_frame(source, param.pix_fmt, width, height,
                                    rgb ? "image2" : "rawvideo");
  Bytes stream = pmf::test::jp2k::opj_compress(dir, source, param.opj, param.output_name);
  ASSERT_FALSE(stream.empty());

  Bytes expected;
  if (rgb) {
    // The reference comes from the compressed stream, not from the source, because at "-r 20" the
    // source samples are no longer what a correct decoder gives. It must be made before the box
    // header is put in front. The size check expects 96 * 80 * 3 = 23040 samples.
    const Bytes planar = pmf::test::jp2k::opj_decompress(stream, {}, param.output_name);
    ASSERT_EQ(planar.size(), std::size_t(width * height * 3));
    expected = planar;
  } else {
    // The raw file is already planar Y, U, V without padding, the order samples() produces. This
    // holds as a reference just as long as the YUV cases use no lossy option.
    expected = pmf::test::read_file(source);
  }
  if (param.box_header) {
    // The box length is big-endian and includes the 8 header bytes: a stream of 1000 bytes gets
    // 1008, written as 00 00 03 F0.
    const guint32 size = guint32(stream.size() + 8);
    Bytes box = {guint8(size >> 24),
                 guint8(size >> 16),
                 guint8(size >> 8),
                 guint8(size),
                 'j',
                 'p',
                 '2',
                 'c'};
    stream.insert(stream.begin(), box.begin(), box.end());
  }

  auto harness = make("jp2kdec", param.peer);
  ASSERT_EQ(push(*harness, stream, param.caps), PMF_FLOW_OK);
  ASSERT_EQ(harness->output().size(), 1u);
  PmfBuffer *out = harness->output()[0];
  int w = 0, h = 0;
  const PmfVideoFormat format = format_of(out, &w, &h);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  if (param.fourcc) {
    EXPECT_EQ(format, pmf_video_format_from_fourcc(PMF_STR_FOURCC(param.fourcc)));
  } else {
    EXPECT_TRUE(pmf_video_format_is_rgb(format));
    // A pixel stride of 3 tells 24-bit RGB from the 32-bit layouts, which also count as RGB.
    EXPECT_EQ(pmf_video_format_get_pixel_stride(format, 0), 3);
  }
  EXPECT_EQ(samples(format, w, h, PMF_BUFFER_DATA(out)), expected);
  // push() did not set the flag on the input here, so the decoder itself has to mark its first
  // frame.
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out));
  EXPECT_EQ(first_message(*harness, PMF_MESSAGE_ERROR).first, GQuark(0));
}

// A bare code stream does not say what its colour space is, so the caps name it in their fourcc
// field.
const char *const kJpcRgb = "image/x-jpc, framerate = (fraction) 25/1, fourcc = (fourcc) sRGB";
const char *const kJpcYuv = "image/x-jpc, framerate = (fraction) 25/1, fourcc = (fourcc) sYUV";
const char *const kJ2cYuv = "image/x-j2c, framerate = (fraction) 25/1, fourcc = (fourcc) sYUV";
const char *const kI420First =
    "video/x-raw-yuv, format = (fourcc) I420; video/x-raw-yuv, format = (fourcc) YV12";
const char *const kYV12First =
    "video/x-raw-yuv, format = (fourcc) YV12; video/x-raw-yuv, format = (fourcc) I420";
// The -F values are width, height, component count, bit depth and signedness, then the subsampling
// of each component. Here both chroma planes are halved in each direction, to 48x40.
const std::vector<std::string> k420 = {"-F", "96,80,3,8,u@1x1:2x2:2x2"};
const std::vector<std::string> k444 = {"-F", "96,80,3,8,u@1x1:1x1:1x1"};

// The i420 and yv12 rows use the same stream and differ in the order of the peer's list, so they
// show that the order decides the layout. An empty peer means ANY.
INSTANTIATE_TEST_SUITE_P(
    Images, Jp2kDecodeTest,
    ::testing::Values(
        DecodeCase{"rgb_lossy", "rgb24", {"-r", "20"}, "out.j2k", kJpcRgb, "", nullptr, false},
        DecodeCase{"rgb_jp2", "rgb24", {}, "out.jp2", "image/jp2", "", nullptr, false},
        DecodeCase{"i420", "yuv420p", k420, "out.j2k", kJpcYuv, kI420First, "I420", false},
        DecodeCase{"yv12", "yuv420p", k420, "out.j2k", kJpcYuv, kYV12First, "YV12", false},
        DecodeCase{"v308_boxed", "yuv444p", k444, "out.j2k", kJ2cYuv, "", "v308", true}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

// Images that are not three 8-bit components stop the stream with the decode error.
TEST_F(Jp2kTest, GreyAndDeepImagesAreRefused) {
  pmf::test::TempDir dir;
  const std::string grey = dir.path("grey.pgm");
  pmf::test::jp2k::write_test_frame(grey, "gray", 64, 32, "image2");
  const std::string deep = dir.path("deep.raw");
  {
    // Three components of 64x32 at two bytes a sample, 12288 bytes. Both bytes of a sample are
    // equal, so byte order doesn't matter: each one is 0x0505 = 1285, within the 12-bit limit of
    // 4095. The inner block closes the file before opj_compress reads it.
    std::ofstream out(deep, std::ios::binary);
    out << std::string(64 * 32 * 3 * 2, '\x05');
  }
  // Each image breaks one condition: the first has a single 8-bit component, the second has three
  // components but 12 bits in each.
  const Bytes images[] = {
      pmf::test::jp2k::opj_compress(dir, grey, {}),
      pmf::test::jp2k::opj_compress(dir, deep, {"-F", "64,32,3,12,u"}),
  };
  for (const Bytes &image : images) {
    auto harness = make("jp2kdec");
    EXPECT_EQ(push(*harness, image, kJpcRgb), PMF_FLOW_ERROR);
    EXPECT_TRUE(harness->output().empty());
    const auto error = first_message(*harness, PMF_MESSAGE_ERROR);
    EXPECT_EQ(error.first, PMF_STREAM_ERROR);
    EXPECT_EQ(error.second, int(PMF_STREAM_ERROR_DECODE));
  }
}

TEST_F(Jp2kTest, InputCapsNeedRateFieldsAndColourSpace) {
  const struct {
    const char *caps;
    bool accepted;
  } cases[] = {
      {kJpcRgb, true},
      {"image/x-jpc, framerate = (fraction) 25/1", false},
      {"image/x-jpc, fourcc = (fourcc) sRGB", false},
      {"image/x-jpc, framerate = (fraction) 0/1, fourcc = (fourcc) sRGB, fields = (int) 2", false},
      {"image/x-j2c, framerate = (fraction) 0/1, fourcc = (fourcc) sYUV, fields = (int) 1", true},
      {"image/x-jpc, framerate = (fraction) 25/1, fourcc = (fourcc) I420", false},
      {"image/jp2", true},
  };
  // One decoder gets the whole list in turn, so the accepted rows that follow refused ones also
  // show that a refusal does not stick. A frame rate of 0/1 is accepted, and so is a fields value
  // of 1 but not of 2.
  auto harness = make("jp2kdec");
  PmfPad *sinkpad = pmf_element_get_static_pad(harness->element(), "sink");
  for (const auto &c : cases) {
    PmfCaps *caps = pmf_caps_from_string(c.caps);
    EXPECT_EQ(bool(pmf_pad_set_caps(sinkpad, caps)), c.accepted) << c.caps;
    pmf_caps_unref(caps);
  }
  pmf_object_unref(sinkpad);
}

// One RGB 64x32 image, lossless.
Bytes small_rgb_image() {
  pmf::test::TempDir dir;
  const std::string source = dir.path("in.ppm");
  pmf::test::jp2k::write_test_frame(source, "rgb24", 64, 32, "image2");
  return pmf::test::jp2k::opj_compress(dir, source, {});
}

// A late frame is dropped and the next pushed frame says there was a gap; an undecodable
// image and a box-headed buffer shorter than its header are warned about and skipped, and
// the stream goes on.
TEST_F(Jp2kTest, LateAndBrokenImagesAreSkipped) {
  const Bytes image = small_rgb_image();
  auto harness = make("jp2kdec");
  // Quality of service compares running times, so the decoder needs a time segment first. This one
  // starts at 0 with rate 1.0 and no end, which makes running time equal to the buffer timestamp.
  ASSERT_TRUE(pmf_pad_push_event(harness->src(),
                                 pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  ASSERT_EQ(push(*harness, image, kJpcRgb, 0), PMF_FLOW_OK);
  ASSERT_EQ(push(*harness, image, kJpcRgb, PMF_SECOND / 25), PMF_FLOW_OK);
  // Downstream is a second behind.
  ASSERT_TRUE(pmf_pad_push_event(harness->sink(), pmf_event_new_qos(0.5, 0, PMF_SECOND)));
  // This frame is due at 0.5 s, before the 1 s the event reported, so it yields no output. The
  // push still returns OK, since a drop is not a failure of the stream.
  ASSERT_EQ(push(*harness, image, kJpcRgb, PMF_SECOND / 2), PMF_FLOW_OK);
  ASSERT_EQ(push(*harness, image, kJpcRgb, 2 * PMF_SECOND), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = harness->output();
  // Four pushes, one drop: out[1] is the 40 ms frame and out[2] the one at 2 s, the first after
  // the gap.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[0]));
  EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(out[1]));
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[2]));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[2]), 2 * PMF_SECOND);

  Bytes broken = image;
  // The first third is kept, so the data still begins like an image and breaks off later.
  broken.resize(broken.size() / 3);
  EXPECT_EQ(push(*harness, broken, kJpcRgb, 3 * PMF_SECOND), PMF_FLOW_OK);
  EXPECT_EQ(first_message(*harness, PMF_MESSAGE_WARNING).second, int(PMF_STREAM_ERROR_DECODE));
  // Four bytes can't hold the 8-byte box header. The caps switch to image/x-j2c because that is
  // the form that has one; the next push switches them back.
  EXPECT_EQ(push(*harness, Bytes{0, 0, 0, 8}, kJ2cYuv, 4 * PMF_SECOND), PMF_FLOW_OK);
  EXPECT_EQ(first_message(*harness, PMF_MESSAGE_WARNING).second, int(PMF_STREAM_ERROR_DECODE));
  ASSERT_EQ(push(*harness, image, kJpcRgb, 5 * PMF_SECOND), PMF_FLOW_OK);
  // Neither broken buffer may add an output: the three from before plus this last good image make
  // 4.
  EXPECT_EQ(harness->output().size(), 4u);
  EXPECT_EQ(first_message(*harness, PMF_MESSAGE_ERROR).first, GQuark(0));
}

// JP2 files give the image's own colour space, so every image negotiates again; container
// caps with a colour space negotiate once.
TEST_F(Jp2kTest, ImagesWithoutContainerColourSpaceRenegotiate) {
  pmf::test::TempDir dir;
  const std::string source = dir.path("in.ppm");
  pmf::test::jp2k::write_test_frame(source, "rgb24", 64, 32, "image2");
  const Bytes jp2 = pmf::test::jp2k::opj_compress(dir, source, {}, "out.jp2");
  const Bytes j2k = pmf::test::jp2k::opj_compress(dir, source, {}, "out.j2k");
  const struct {
    const Bytes &image;
    const char *caps;
    int negotiations;
  } cases[] = {{jp2, "image/jp2", 3}, {j2k, kJpcRgb, 1}};
  for (const auto &c : cases) {
    auto harness = make("jp2kdec");
    int negotiations = 0;
    for (int i = 0; i < 3; ++i) {
      // Zeroing the count before each push means a push that asks downstream several times still
      // counts as one negotiation, and queries made while the harness was set up are left out.
      peer_caps_queries = 0;
      ASSERT_EQ(push(*harness, c.image, c.caps, i * PMF_SECOND), PMF_FLOW_OK);
      if (peer_caps_queries > 0)
        ++negotiations;
    }
    EXPECT_EQ(negotiations, c.negotiations) << c.caps;
    EXPECT_EQ(harness->output().size(), 3u);
  }
}

TEST_F(Jp2kTest, FramesBeforeCapsAreNotNegotiated) {
  for (const char *factory : {"jp2kdec", "jp2kenc"}) {
    auto harness = make(factory);
    // The buffer is pushed directly instead of through push(), which would attach caps.
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(16);
    EXPECT_EQ(pmf_pad_push(harness->src(), buffer), PMF_FLOW_NOT_NEGOTIATED) << factory;
    const auto error = first_message(*harness, PMF_MESSAGE_ERROR);
    EXPECT_EQ(error.first, PMF_CORE_ERROR) << factory;
    EXPECT_EQ(error.second, int(PMF_CORE_ERROR_NEGOTIATION)) << factory;
  }
}

// A frame of |format| whose every byte differs from its neighbours.
Bytes pattern_frame(PmfVideoFormat format, int width, int height) {
  Bytes frame(std::size_t(pmf_video_format_get_size(format, width, height)));
  // The value rises by 7 from byte to byte, and by 8 at multiples of 13: byte 12 is 84, byte 13 is
  // 92. Without the second term the pattern would repeat after 256 bytes, and a misplaced row
  // could go unnoticed.
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = guint8(i * 7 + i / 13);
  return frame;
}

struct RoundTripCase {
  const char *name;
  const char *caps;  // the raw input caps, without size
  int width, height;
};

class Jp2kRoundTripTest : public Jp2kTest, public ::testing::WithParamInterface<RoundTripCase> {};

// jp2kenc's lossless images decode to the very samples it was given, in every output form.
TEST_P(Jp2kRoundTripTest, EncoderOutputDecodesExactly) {
  const RoundTripCase &param = GetParam();
  const std::string raw_caps = std::string(param.caps) + ", width = (int) " +
                               std::to_string(param.width) + ", height = (int) " +
                               std::to_string(param.height) + ", framerate = (fraction) 25/1";
  PmfCaps *parsed = pmf_caps_from_string(raw_caps.c_str());
  PmfVideoFormat format;
  ASSERT_TRUE(pmf_video_format_parse_caps(parsed, &format, nullptr, nullptr));
  pmf_caps_unref(parsed);
  const Bytes frame = pattern_frame(format, param.width, param.height);
  // Taking the samples leaves out padding and the unused byte of xbgr, which the pattern fills too
  // but an image does not carry.
  const Bytes expected = samples(format, param.width, param.height, frame.data());

  for (const char *form : {"image/x-j2c", "image/x-jpc", "image/jp2"}) {
    Bytes image;
    std::string image_caps;
    {
      // The encoder lives in its own block because the decoder's make() resets the shared peer
      // offer. Image and caps are copied out before the block ends.
      auto encoder = make("jp2kenc", form);
      // A non-zero time and a set discont flag are given so that the checks below can see both
      // carried over to the output.
      ASSERT_EQ(push(*encoder, frame, raw_caps, 40 * PMF_MSECOND, true), PMF_FLOW_OK) << form;
      ASSERT_EQ(encoder->output().size(), 1u);
      PmfBuffer *out = encoder->output()[0];
      image = bytes_of(out);
      gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(out));
      image_caps = text;
      g_free(text);
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out), 40 * PMF_MSECOND);
      EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out));
    }
    // Searching backwards from position 0 can match just there, so this tests that the caps text
    // starts with the form's name.
    EXPECT_EQ(image_caps.rfind(form, 0), 0u) << image_caps;
    auto decoder = make("jp2kdec");
    // The decoder gets the encoder's own caps, so this also checks that the two elements agree on
    // the fields those caps need.
    ASSERT_EQ(push(*decoder, image, image_caps), PMF_FLOW_OK) << form;
    ASSERT_EQ(decoder->output().size(), 1u) << form;
    PmfBuffer *out = decoder->output()[0];
    int w = 0, h = 0;
    const PmfVideoFormat decoded = format_of(out, &w, &h);
    EXPECT_EQ(w, param.width);
    EXPECT_EQ(h, param.height);
    // The decoder may pick another layout than the encoder was given, so samples are compared, not
    // frame bytes.
    EXPECT_EQ(samples(decoded, w, h, PMF_BUFFER_DATA(out)), expected) << form;
  }
}

// The xbgr masks put red in the last byte of a big-endian pixel, so component order differs from
// memory order. The 33x17 case has chroma planes that don't divide evenly.
INSTANTIATE_TEST_SUITE_P(
    Formats, Jp2kRoundTripTest,
    ::testing::Values(RoundTripCase{"rgb",
                                    "video/x-raw-rgb, bpp = (int) 24, depth = (int) 24, "
                                    "endianness = (int) 4321, red_mask = (int) 0xFF0000, "
                                    "green_mask = (int) 0xFF00, blue_mask = (int) 0xFF",
                                    40, 24},
                      RoundTripCase{"xbgr",
                                    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 24, "
                                    "endianness = (int) 4321, red_mask = (int) 0xFF, "
                                    "green_mask = (int) 0xFF00, blue_mask = (int) 0xFF0000",
                                    16, 16},
                      RoundTripCase{"i420_odd", "video/x-raw-yuv, format = (fourcc) I420", 33, 17},
                      RoundTripCase{"v308", "video/x-raw-yuv, format = (fourcc) v308", 20, 12}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

// The output form is the first downstream lists; a box header counts itself; every packet
// has its SOP marker.
TEST_F(Jp2kTest, EncoderOutputFollowsDownstream) {
  const std::string raw_caps =
      "video/x-raw-yuv, format = (fourcc) I420, width = (int) 32, height = (int) 32, "
      "framerate = (fraction) 25/1, pixel-aspect-ratio = (fraction) 4/3";
  const Bytes frame = pattern_frame(pmf_video_format_from_fourcc(PMF_STR_FOURCC("I420")), 32, 32);
  // The empty peer offers ANY and shows the encoder's own preference. In the last row the raw
  // video entry is something the encoder can't produce, so the next entry, image/x-jpc, wins over
  // image/jp2.
  const struct {
    const char *peer;
    const char *expected;
  } cases[] = {{"", "image/x-j2c"},
               {"image/jp2; image/x-jpc; image/x-j2c", "image/jp2"},
               {"video/x-raw-rgb; image/x-jpc; image/jp2", "image/x-jpc"}};
  for (const auto &c : cases) {
    auto encoder = make("jp2kenc", c.peer);
    ASSERT_EQ(push(*encoder, frame, raw_caps), PMF_FLOW_OK);
    ASSERT_EQ(encoder->output().size(), 1u);
    PmfBuffer *out = encoder->output()[0];
    const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out), 0);
    EXPECT_TRUE(pmf_structure_has_name(s, c.expected)) << c.peer;
    // The remaining checks read code stream caps and bytes, and a JP2 file begins with other
    // boxes.
    if (std::string(c.expected) == "image/jp2")
      continue;
    guint32 fourcc = 0;
    EXPECT_TRUE(pmf_structure_get_fourcc(s, "fourcc", &fourcc));
    EXPECT_EQ(fourcc, PMF_MAKE_FOURCC('s', 'Y', 'U', 'V'));
    gint num = 0, den = 0;
    EXPECT_TRUE(pmf_structure_get_fraction(s, "pixel-aspect-ratio", &num, &den));
    // Cross-multiplied, so an unreduced 8/6 passes as 4/3: 8 * 3 = 6 * 4. Zeros would pass as
    // well, which is why the field's presence is checked separately.
    EXPECT_EQ(num * 3, den * 4);
    const Bytes image = bytes_of(out);
    std::size_t start = 0;
    if (std::string(c.expected) == "image/x-j2c") {
      ASSERT_GT(image.size(), 8u);
      // The length covers the whole buffer, header included, and the code stream proper begins at
      // byte 8.
      EXPECT_EQ(guint32(image[0] << 24 | image[1] << 16 | image[2] << 8 | image[3]), image.size());
      EXPECT_EQ(std::string(image.begin() + 4, image.begin() + 8), "jp2c");
      start = 8;
    }
    // FF 4F is the start-of-codestream marker.
    EXPECT_EQ(image[start], 0xFF);
    EXPECT_EQ(image[start + 1], 0x4F);
    std::size_t sod = start;
    // Looks for FF 93, the start-of-data marker that ends the first tile-part header. If there is
    // none, the index stops at the last byte and the bound check below fails: with 100 bytes it
    // stops at 99, and 102 is not below 100.
    while (sod + 1 < image.size() && !(image[sod] == 0xFF && image[sod + 1] == 0x93))
      ++sod;
    ASSERT_LT(sod + 3, image.size());
    // FF 91 is the start-of-packet marker; it has to follow the start of data directly, ahead of
    // the first packet.
    EXPECT_EQ(image[sod + 2], 0xFF);
    EXPECT_EQ(image[sod + 3], 0x91);
  }
}

}  // namespace
}  // namespace pmf::jp2k::test
