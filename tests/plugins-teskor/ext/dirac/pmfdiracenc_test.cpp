// diracenc as the dirac module registers it: ffmpeg's frames in each input format (odd sizes
// too) between test pads, every output buffer decoded by libavcodec's Dirac decoder; the stream
// header in the caps; granule positions; settings the encoder cannot code.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <string>
#include <vector>

#include "plugins-teskor/ext/dirac/dirac_stream.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_psnr.h"
#include "tests/support/pmf_test_rawvideo.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::dirac::test {
namespace {

using pmf::test::Bytes;

// The rate is fixed at 25/1, which is why the tests below stamp their frames 40 ms apart. Change
// one and the time stamps and granule positions no longer agree.
std::string raw_caps(const char *fourcc, int width, int height) {
  return std::string("video/x-raw-yuv, format = (fourcc) ") + fourcc + ", width = (int) " +
         std::to_string(width) + ", height = (int) " + std::to_string(height) +
         ", framerate = (fraction) 25/1, pixel-aspect-ratio = (fraction) 1/1";
}

// Tight planes of one frame and the same picture in the element's input layout.
struct Picture {
  Bytes planes[3];  // Y, U, V
  // Built from the same samples as |planes|, so decoded output can be compared with the planes
  // without unpacking the input layout again.
  Bytes frame;
};

// |count| frames of ffmpeg's test picture in |format|, from ffmpeg's planar |pix_fmt|.
std::vector<Picture> pictures(PmfVideoFormat format, const char *pix_fmt, int width, int height,
                              int count) {
  pmf::test::TempDir dir;
  const Bytes all = pmf::test::ffmpeg_testsrc2(dir, width, height, count, pix_fmt);
  // Chroma sizes round up. AYUV keeps full chroma, the 4:2:2 formats halve the width only, and
  // I420 halves both: 34x17 UYVY has 17x17 chroma, 38x22 I420 has 19x11.
  const int cw = format == PMF_VIDEO_FORMAT_AYUV ? width : (width + 1) / 2;
  const int ch = format == PMF_VIDEO_FORMAT_I420 ? (height + 1) / 2 : height;
  const std::size_t luma = std::size_t(width) * height, chroma = std::size_t(cw) * ch;
  std::vector<Picture> out;
  // Takes whole frames only. For 38x22 I420 a step is 836 + 2 * 209 = 1254 bytes; a short tail is
  // dropped, so callers check how many pictures came back before they index them.
  for (std::size_t at = 0; at + luma + 2 * chroma <= all.size(); at += luma + 2 * chroma) {
    Picture p;
    p.planes[0].assign(all.begin() + at, all.begin() + at + luma);
    p.planes[1].assign(all.begin() + at + luma, all.begin() + at + luma + chroma);
    p.planes[2].assign(all.begin() + at + luma + chroma, all.begin() + at + luma + 2 * chroma);
    // The element's layout may be larger than the tight planes. Bytes that no component covers,
    // such as row padding, stay zero.
    p.frame.assign(std::size_t(pmf_video_format_get_size(format, width, height)), 0);
    for (int c = 0; c < 3; ++c)
      pmf::test::set_component_plane(format, c, width, height, p.frame.data(), p.planes[c]);
    // The planar source has no alpha, so the fourth component is filled with opaque 255.
    if (format == PMF_VIDEO_FORMAT_AYUV)
      pmf::test::set_component_plane(format, 3, width, height, p.frame.data(), Bytes(luma, 255));
    out.push_back(std::move(p));
  }
  return out;
}

// The planes libavcodec's Dirac decoder makes of one coded buffer.
struct Decoder {
  // The context, frame and packet are kept from one decode to the next, so a buffer is decoded
  // with whatever state the earlier ones left. Feed the buffers of one stream in order, and use a
  // new Decoder for another stream.
  Decoder() {
    const AVCodec *codec = avcodec_find_decoder_by_name("dirac");
    ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
  }
  ~Decoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
  // Empty planes when the buffer does not decode.
  std::vector<Bytes> decode(PmfBuffer *buffer) {
    // av_new_packet allocates the zeroed padding that libavcodec may read past the end of the
    // data. Pointing the packet straight at the PmfBuffer would not provide it.
    av_new_packet(packet, int(PMF_BUFFER_SIZE(buffer)));
    memcpy(packet->data, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
    std::vector<Bytes> planes;
    // One packet must give its frame at once. A decoder that only asks for more input counts as a
    // failure here too, which holds the encoder to one complete picture per buffer.
    if (avcodec_send_packet(ctx, packet) < 0 || avcodec_receive_frame(ctx, frame) < 0) {
      av_packet_unref(packet);
      return planes;
    }
    av_packet_unref(packet);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    for (int c = 0; c < 3; ++c) {
      // Rounds up just as pictures() does, so a width of 37 with halved chroma would give 19 on
      // both sides. For 4:4:4 the shift is 0.
      const int w = c ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
      const int h = c ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
      Bytes plane;
      // linesize may be wider than the picture, so rows are copied one by one to get tight planes
      // that match Picture::planes.
      for (int y = 0; y < h; ++y)
        plane.insert(plane.end(), frame->data[c] + y * frame->linesize[c],
                     frame->data[c] + y * frame->linesize[c] + w);
      planes.push_back(std::move(plane));
    }
    // The samples have been copied out, so the decoder's buffers can be released before the next
    // call.
    av_frame_unref(frame);
    return planes;
  }
  AVCodecContext *ctx;
  AVFrame *frame;
  AVPacket *packet;
};

TEST(DiracModule, RegistersTheEncoder) {
  pmf::test::expect_factory_details("diracenc", PMF_RANK_MARGINAL, "dirac", "Dirac Encoder",
                                    "Codec/Encoder/Video",
                                    "Encode raw YUV video into Dirac stream");
  pmf::test::expect_module_license("dirac", "Dirac plugin", "LGPL");
}

// fourcc goes into the caps, pix_fmt to ffmpeg, and format drives the layout helpers. All three
// must describe the same chroma sampling, or pictures() would cut the raw data at the wrong
// places.
struct FormatCase {
  const char *name, *fourcc, *pix_fmt;
  PmfVideoFormat format;
  int width, height;
};

class DiracEncode : public ::testing::TestWithParam<FormatCase> {};

// Frames go in through the test pads, the coded buffers are collected, and each is decoded and
// compared with the planes its input was built from. Coding is lossy, so the comparison is by PSNR
// and not by bytes.
TEST_P(DiracEncode, EveryBufferDecodesCloseToItsFrame) {
  const FormatCase &c = GetParam();
  constexpr int kFrames = 3;
  const std::vector<Picture> input = pictures(c.format, c.pix_fmt, c.width, c.height, kFrames);
  ASSERT_EQ(input.size(), std::size_t(kFrames));
  pmf::CapsRef caps = pmf::test::caps(raw_caps(c.fourcc, c.width, c.height).c_str());
  {
    pmf::test::CheckedElement enc("diracenc");
    g_object_set(enc.element(), "targetrate", 10000, NULL);
    for (int i = 0; i < kFrames; ++i)
      ASSERT_EQ(enc.push(input[i].frame.data(), input[i].frame.size(), caps.get(),
                         i * 40 * PMF_MSECOND, 40 * PMF_MSECOND),
                PMF_FLOW_OK);
    // End of stream comes before the output is counted, so that pictures the encoder might still
    // hold would be included.
    EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
    const std::vector<PmfBuffer *> out = enc.output();
    ASSERT_EQ(out.size(), std::size_t(kFrames));
    Decoder decoder;
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), i * 40 * PMF_MSECOND);
      // Every picture is coded on its own: each is a sync point.
      EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(out[i], PMF_BUFFER_FLAG_DELTA_UNIT));
      // Time stamps start at 0, so the offset is 0, and with no reordering the presentation and
      // decode numbers are both i. Positions advance by two per picture: frame 2 gives 4 << 31.
      EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[i]), pmf::dirac::granulepos(0, i, i, 0));
      const std::vector<Bytes> planes = decoder.decode(out[i]);
      // A fatal check, because a buffer that fails to decode returns no planes and the loop below
      // would index past the end.
      ASSERT_EQ(planes.size(), 3u) << "frame " << i;
      for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(planes[p].size(), input[i].planes[p].size()) << "plane " << p;
        EXPECT_GT(pmf::test::psnr8(planes[p].data(), input[i].planes[p].data(), planes[p].size()),
                  30.0)
            << "frame " << i << " plane " << p;
      }
    }
    // The first member is the error domain; 0 means that no error was posted.
    EXPECT_EQ(enc.first_error().first, 0u);
  }
}

// The odd sizes follow the sampling: 4:2:2 halves only the width, so 34x17 may have an odd height,
// while AYUV halves nothing and can be 37x13.
INSTANTIATE_TEST_SUITE_P(
    Formats, DiracEncode,
    ::testing::Values(FormatCase{"i420", "I420", "yuv420p", PMF_VIDEO_FORMAT_I420, 64, 48},
                      // Rows padded in the input layout; Dirac's 4:2:x wants even sizes.
                      FormatCase{"i420_padded", "I420", "yuv420p", PMF_VIDEO_FORMAT_I420, 38, 22},
                      FormatCase{"yuy2", "YUY2", "yuv422p", PMF_VIDEO_FORMAT_YUY2, 48, 32},
                      FormatCase{"uyvy_odd", "UYVY", "yuv422p", PMF_VIDEO_FORMAT_UYVY, 34, 17},
                      FormatCase{"ayuv", "AYUV", "yuv444p", PMF_VIDEO_FORMAT_AYUV, 40, 30},
                      FormatCase{"ayuv_odd", "AYUV", "yuv444p", PMF_VIDEO_FORMAT_AYUV, 37, 13}),
    [](const auto &info) { return std::string(info.param.name); });

// Pictures that resemble their input at the default "targetrate", which is under the codec's
// floor for 320x240 at 25 frames a second, and at a rate asked for under it, which is a
// warning that names the rate coded instead.
TEST(DiracEnc, RatesUnderTheFloorCodeTheFloor) {
  constexpr int kWidth = 320, kHeight = 240, kFrames = 2;
  const std::vector<Picture> input =
      pictures(PMF_VIDEO_FORMAT_I420, "yuv420p", kWidth, kHeight, kFrames);
  ASSERT_EQ(input.size(), std::size_t(kFrames));
  pmf::CapsRef caps = pmf::test::caps(raw_caps("I420", kWidth, kHeight).c_str());
  // 0 is not passed on: it means that the property is left at its default. 1000 is set explicitly.
  for (const int asked : {0, 1000}) {
    SCOPED_TRACE(asked);
    pmf::test::CheckedElement enc("diracenc");
    if (asked)
      g_object_set(enc.element(), "targetrate", asked, NULL);
    for (int i = 0; i < kFrames; ++i)
      ASSERT_EQ(enc.push(input[i].frame.data(), input[i].frame.size(), caps.get(),
                         i * 40 * PMF_MSECOND, 40 * PMF_MSECOND),
                PMF_FLOW_OK);
    EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
    const std::vector<PmfBuffer *> out = enc.output();
    ASSERT_EQ(out.size(), std::size_t(kFrames));
    // A fresh decoder for each rate, since the two runs are separate streams.
    Decoder decoder;
    const std::vector<Bytes> planes = decoder.decode(out[0]);
    ASSERT_EQ(planes.size(), 3u);
    EXPECT_GT(pmf::test::psnr8(planes[0].data(), input[0].planes[0].data(), planes[0].size()),
              30.0);
    std::vector<PmfMessage *> warnings = enc.pop_messages(PMF_MESSAGE_WARNING);
    // The default is under the floor as well but stays silent; only a rate that the user asked for
    // earns a warning.
    EXPECT_EQ(warnings.size(), asked ? 1u : 0u);
    for (PmfMessage *warning : warnings) {
      GError *error = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_warning(warning, &error, &debug);
      // The detail is looked for in the debug text, not in the error's message. That text can be
      // null, hence the guards.
      EXPECT_NE(std::string(debug ? debug : "").find("too low for 320x240"), std::string::npos)
          << (debug ? debug : "");
      g_error_free(error);
      g_free(debug);
      // The popped messages belong to the test, so each is released here.
      pmf_message_unref(warning);
    }
  }
}

TEST(DiracEnc, StreamHeaderIsTheSequenceHeaderAndAnEndUnit) {
  const std::vector<Picture> input = pictures(PMF_VIDEO_FORMAT_I420, "yuv420p", 32, 32, 2);
  ASSERT_EQ(input.size(), 2u);
  pmf::CapsRef caps = pmf::test::caps(raw_caps("I420", 32, 32).c_str());
  pmf::test::CheckedElement enc("diracenc");
  // First timestamp 2 s at 25/1: the granule offset is 100.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(enc.push(input[i].frame.data(), input[i].frame.size(), caps.get(),
                       2 * PMF_SECOND + i * 40 * PMF_MSECOND, 40 * PMF_MSECOND),
              PMF_FLOW_OK);
  // No end of stream is sent, so both buffers must already be out: the encoder may not hold a
  // picture back.
  const std::vector<PmfBuffer *> out = enc.output();
  ASSERT_EQ(out.size(), 2u);
  // 2 s at 25 frames a second is 50 frames, counted twice each, which gives 100. The next picture
  // is one frame later and so gives 102.
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[0]), guint64(100) << 31);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[1]), guint64(102) << 31);

  // The caps, the structure and the header buffer are all borrowed from out[0] and are good only
  // while that buffer lives.
  PmfCaps *src_caps = PMF_BUFFER_CAPS(out[0]);
  ASSERT_NE(src_caps, nullptr);
  const PmfStructure *s = pmf_caps_get_structure(src_caps, 0);
  EXPECT_STREQ(pmf_structure_get_name(s), "video/x-dirac");
  gint width = 0, fps_n = 0, fps_d = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "width", &width));
  EXPECT_EQ(width, 32);
  EXPECT_TRUE(pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d));
  EXPECT_EQ(fps_n, 25);
  const GValue *array = pmf_structure_get_value(s, "streamheader");
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(pmf_value_array_get_size(array), 1u);
  PmfBuffer *header = pmf_value_get_buffer(pmf_value_array_get_value(array, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(header, PMF_BUFFER_FLAG_IN_CAPS));
  const guint8 *h = PMF_BUFFER_DATA(header), *first = PMF_BUFFER_DATA(out[0]);
  // A unit starts with 13 bytes: "BBCD", a code byte, and two offsets of 4 bytes. More than 26
  // therefore means that there are two units and that the first has a payload.
  const guint size = PMF_BUFFER_SIZE(header);
  // The whole sequence-header unit of the first buffer, as long as its next-parse offset.
  ASSERT_GT(size, 26u);
  // Byte 4 is the code byte, and 0x00 marks a sequence header.
  EXPECT_EQ(first[4], 0x00);
  // The next-parse offset is stored in bytes 5 to 8, highest byte first, and counts from the start
  // of the unit, so it is also the unit's length.
  const guint length =
      guint(first[5]) << 24 | guint(first[6]) << 16 | guint(first[7]) << 8 | first[8];
  ASSERT_EQ(size, length + 13);
  EXPECT_EQ(memcmp(h, first, length), 0);
  // Code 0x10 marks the end of the sequence, and its next offset is 0 because nothing follows.
  const guint8 end[] = {'B', 'B', 'C', 'D', 0x10, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(h + length, end, sizeof end), 0);
  // The last four bytes are the end unit's previous offset. It must equal the length of the
  // sequence header, so that it leads back to the first byte.
  EXPECT_EQ(guint(h[length + 9]) << 24 | guint(h[length + 10]) << 16 | guint(h[length + 11]) << 8 |
                h[length + 12],
            length);
}

// Setting the property succeeds in each case; the refusal comes with the first buffer, whose caps
// make the element set up its encoder. The push then returns not-negotiated and a settings error
// is posted.
TEST(DiracEnc, SettingsTheEncoderCannotCodeRefuseTheFormat) {
  struct Case {
    const char *property;
    int value;
    // 32 is a width that works in the loop at the end of this test, so only the last case, at 16,
    // is refused because of its size.
    int width;
  } cases[] = {
      {"lossless", TRUE, 32},
      {"iwlt-filter", 2, 32},
      {"iwlt-filter", 5, 32},
      {"wlt-depth", 1, 16},  // narrower than the codec's smallest slice
  };
  for (const Case &c : cases) {
    const std::vector<Picture> input = pictures(PMF_VIDEO_FORMAT_I420, "yuv420p", c.width, 16, 1);
    ASSERT_EQ(input.size(), 1u);
    pmf::CapsRef caps = pmf::test::caps(raw_caps("I420", c.width, 16).c_str());
    pmf::test::CheckedElement enc("diracenc");
    g_object_set(enc.element(), c.property, c.value, NULL);
    EXPECT_EQ(enc.push(input[0].frame.data(), input[0].frame.size(), caps.get(), 0),
              PMF_FLOW_NOT_NEGOTIATED)
        << c.property;
    EXPECT_EQ(enc.first_error(),
              std::make_pair(PMF_LIBRARY_ERROR, gint(PMF_LIBRARY_ERROR_SETTINGS)))
        << c.property;
    // The refused frame must not leave a partly coded buffer behind.
    EXPECT_TRUE(enc.output().empty());
  }
  // The wavelets the encoder has code.
  const std::vector<Picture> input = pictures(PMF_VIDEO_FORMAT_I420, "yuv420p", 32, 16, 1);
  ASSERT_EQ(input.size(), 1u);
  pmf::CapsRef caps = pmf::test::caps(raw_caps("I420", 32, 16).c_str());
  // The values that complement the refused 2 and 5, so a change to the set of supported wavelets
  // shows up on one side or the other.
  for (int filter : {0, 1, 3, 4}) {
    pmf::test::CheckedElement enc("diracenc");
    g_object_set(enc.element(), "iwlt-filter", filter, "wlt-depth", 2, NULL);
    EXPECT_EQ(enc.push(input[0].frame.data(), input[0].frame.size(), caps.get(), 0), PMF_FLOW_OK)
        << filter;
    // One frame in gives one buffer out, again without an end of stream.
    EXPECT_EQ(enc.output().size(), 1u) << filter;
  }
}

TEST(DiracEnc, PropertiesMapToTheEncoderContext) {
  PmfElement *enc = pmf_element_factory_make("diracenc", nullptr);
  ASSERT_NE(enc, nullptr);
  gint cpd = 0, l1 = 0;
  gdouble qf = 0;
  // These start as TRUE so that reading FALSE shows the getter wrote them. g_object_get writes
  // through plain pointers, so each variable must have the exact type of its property.
  gboolean vlc = TRUE, nosp = TRUE;
  g_object_get(enc, "cpd", &cpd, "qf", &qf, "use-vlc", &vlc, "no-spartition", &nosp, "l1-sep", &l1,
               NULL);
  EXPECT_EQ(cpd, 60);
  EXPECT_DOUBLE_EQ(qf, 7.0);
  EXPECT_FALSE(vlc);
  EXPECT_FALSE(nosp);
  EXPECT_EQ(l1, 24);
  // Arguments pass through varargs without conversion: a double property needs 2.5 or 2.0, as a
  // bare 2 would be read as garbage.
  g_object_set(enc, "cpd", 33, "qf", 2.5, "use-vlc", TRUE, NULL);
  g_object_get(enc, "cpd", &cpd, "qf", &qf, "use-vlc", &vlc, NULL);
  EXPECT_EQ(cpd, 33);
  EXPECT_DOUBLE_EQ(qf, 2.5);
  EXPECT_TRUE(vlc);
  // The property's name has dashes, while its nick and blurb keep the underscores; tools that show
  // these texts depend on the exact strings.
  GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(enc), "picture-coding-mode");
  ASSERT_NE(spec, nullptr);
  EXPECT_STREQ(g_param_spec_get_nick(spec), "picture_coding_mode");
  EXPECT_STREQ(g_param_spec_get_blurb(spec), "picture_coding_mode");
  EXPECT_TRUE(PMF_IS_PRESET(enc));
  pmf_object_unref(enc);
}

}  // namespace
}  // namespace pmf::dirac::test
