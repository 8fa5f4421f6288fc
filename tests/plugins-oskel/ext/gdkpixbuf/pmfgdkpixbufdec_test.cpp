// gdkpixbufdec: ffmpeg-made PNG, JPEG, BMP and GIF images decoded in single-image mode (read by
// a file source) equal to what GdkPixbuf decodes on its own; packetized mode, with later
// images of other sizes and channel counts; flushing the collected bytes; corrupt and
// oversized images refused with a decode error; the sink caps the installed loaders give.
#include "tests/plugins-oskel/ext/gdkpixbuf/gdkpixbuf_images.h"
#include "tests/plugins-teskor/ext/cog/cog_media.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace pmf::gdkpixbuf::test {
namespace {

// A frame's geometry as its caps tell it.
struct FrameCaps {
  std::string name;
  int width = 0, height = 0, bpp = 0, fps_n = -1, fps_d = -1;
};

FrameCaps frame_caps(PmfBuffer *buffer) {
  FrameCaps f;
  PmfCaps *caps = PMF_BUFFER_CAPS(buffer);
  if (caps == nullptr)
    return f;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  f.name = pmf_structure_get_name(s);
  pmf_structure_get_int(s, "width", &f.width);
  pmf_structure_get_int(s, "height", &f.height);
  pmf_structure_get_int(s, "bpp", &f.bpp);
  pmf_structure_get_fraction(s, "framerate", &f.fps_n, &f.fps_d);
  return f;
}

std::vector<std::uint8_t> bytes_of(PmfBuffer *buffer) {
  return {PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer)};
}

// What the decoder should push for |file|: GdkPixbuf's own decoding in the frame layout.
std::vector<std::uint8_t> expected_frame(const std::string &file, int width, int *channels) {
  int probe = 0;
  decoded_by_gdkpixbuf(file, width * 4, &probe);
  const PmfVideoFormat format = probe == 4 ? PMF_VIDEO_FORMAT_RGBA : PMF_VIDEO_FORMAT_RGB;
  return decoded_by_gdkpixbuf(file, pmf_video_format_get_row_stride(format, 0, width), channels);
}

// The first stream error the element posted, as "domain code", or "".
std::string first_error(pmf::test::CheckedElement &checked, std::string *debug = nullptr) {
  std::string found;
  for (PmfMessage *message : checked.pop_messages(PMF_MESSAGE_ERROR)) {
    GError *error = nullptr;
    gchar *text = nullptr;
    pmf_message_parse_error(message, &error, &text);
    if (found.empty()) {
      found = std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code);
      if (debug)
        *debug = text ? text : "";
    }
    g_error_free(error);
    g_free(text);
    pmf_message_unref(message);
  }
  return found;
}

const std::string kDecodeError = std::string(g_quark_to_string(PMF_STREAM_ERROR)) + " " +
                                 std::to_string(PMF_STREAM_ERROR_DECODE);

// 42 pixels of RGB make rows of 126 bytes padded to 128.
constexpr int kWidth = 42, kHeight = 30;

class SingleImage : public ::testing::TestWithParam<ImageKind> {};

// A file source's buffers (no caps, so no frame rate) collect into one frame at end of stream.
TEST_P(SingleImage, FileDecodesToOneFrameAsGdkPixbufDoes) {
  const ImageKind &kind = GetParam();
  if (!loader_knows(kind.mime_type))
    GTEST_SKIP() << "no GdkPixbuf loader for " << kind.mime_type;
  const std::string &file = image_file(kind, kWidth, kHeight);
  ASSERT_FALSE(file.empty()) << "ffmpeg cannot write " << kind.name;
  pmf::test::TempDir dir;
  const std::string path = dir.write_file(std::string("in.") + kind.extension, file);

  // Small blocks, so that the image arrives in many writes.
  pmf::test::CapturePipeline run("filesrc blocksize=100 location=" + path + " ! gdkpixbufdec");
  ASSERT_EQ(run.play_to_end(), "");
  const auto frames = run.buffers();
  ASSERT_EQ(frames.size(), 1u);

  int channels = 0;
  const std::vector<std::uint8_t> want = expected_frame(file, kWidth, &channels);
  ASSERT_FALSE(want.empty());
  const FrameCaps caps = frame_caps(frames[0].get());
  EXPECT_EQ(caps.name, "video/x-raw-rgb");
  EXPECT_EQ(caps.width, kWidth);
  EXPECT_EQ(caps.height, kHeight);
  EXPECT_EQ(caps.bpp, channels * 8);
  EXPECT_EQ(caps.fps_n, 0);
  EXPECT_EQ(caps.fps_d, 1);
  EXPECT_EQ(bytes_of(frames[0].get()), want);
}

INSTANTIATE_TEST_SUITE_P(Formats, SingleImage,
                         ::testing::Values(kPng, kPngAlpha, kJpeg, kBmp, kGif),
                         [](const auto &param_info) {
                           std::string name = param_info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The lossless PNG holds exactly ffmpeg's picture: the decoder adds nothing of GdkPixbuf's own.
TEST(GdkPixbufDec, PngFrameIsFfmpegsPicture) {
  const std::string &file = image_file(kPng, kWidth, kHeight);
  const std::string &raw = pmf::cog::test::testsrc2(kWidth, kHeight, "rgb24");
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(raw.size(), std::size_t(kWidth) * kHeight * 3);
  pmf::test::CheckedElement checked("gdkpixbufdec");
  ASSERT_EQ(checked.push(reinterpret_cast<const guint8 *>(file.data()), file.size(), nullptr,
                         3 * PMF_SECOND),
            PMF_FLOW_OK);
  EXPECT_TRUE(checked.output().empty());
  EXPECT_TRUE(pmf_pad_push_event(checked.src(), pmf_event_new_eos()));
  const auto out = checked.output();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 3 * PMF_SECOND);
  ASSERT_EQ(PMF_BUFFER_SIZE(out[0]), 128u * kHeight);
  for (int y = 0; y < kHeight; y++) {
    SCOPED_TRACE(y);
    const guint8 *row = PMF_BUFFER_DATA(out[0]) + y * 128;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(row), kWidth * 3),
              raw.substr(std::size_t(y) * kWidth * 3, kWidth * 3));
    EXPECT_EQ(row[126], 0);
    EXPECT_EQ(row[127], 0);
  }
}

// The timestamp is the last one seen: a later buffer without one keeps it.
TEST(GdkPixbufDec, SingleImageTakesTheLastTimestamp) {
  const std::string &file = image_file(kPng, kWidth, kHeight);
  ASSERT_FALSE(file.empty());
  pmf::test::CheckedElement checked("gdkpixbufdec");
  const auto *data = reinterpret_cast<const guint8 *>(file.data());
  const std::size_t half = file.size() / 2;
  ASSERT_EQ(checked.push(data, half, nullptr, 2 * PMF_SECOND), PMF_FLOW_OK);
  ASSERT_EQ(checked.push(data + half, file.size() - half), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(checked.src(), pmf_event_new_eos()));
  ASSERT_EQ(checked.output().size(), 1u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(checked.output()[0]), 2 * PMF_SECOND);
}

// With a frame rate every buffer is one image; images of another size or with alpha set new
// caps, and each frame holds exactly its own image.
TEST(GdkPixbufDec, PacketizedImagesOfChangingSizes) {
  struct Step {
    const ImageKind *kind;
    int width, height;
  };
  const Step steps[] = {
      {&kPng, 42, 30}, {&kPng, 26, 20}, {&kPngAlpha, 26, 20}, {&kPng, 42, 30}, {&kPng, 42, 30}};
  pmf::test::CheckedElement checked("gdkpixbufdec");
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string("image/png, framerate=(fraction)5/1"));
  for (std::size_t i = 0; i < std::size(steps); i++) {
    const std::string &file = image_file(*steps[i].kind, steps[i].width, steps[i].height);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(checked.push(reinterpret_cast<const guint8 *>(file.data()), file.size(), caps.get(),
                           i * PMF_SECOND / 5),
              PMF_FLOW_OK)
        << i;
  }
  const auto out = checked.output();
  ASSERT_EQ(out.size(), std::size(steps));
  for (std::size_t i = 0; i < out.size(); i++) {
    SCOPED_TRACE(i);
    int channels = 0;
    const std::string &file = image_file(*steps[i].kind, steps[i].width, steps[i].height);
    const FrameCaps f = frame_caps(out[i]);
    EXPECT_EQ(f.width, steps[i].width);
    EXPECT_EQ(f.height, steps[i].height);
    EXPECT_EQ(f.fps_n, 5);
    EXPECT_EQ(f.fps_d, 1);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), i * PMF_SECOND / 5);
    EXPECT_EQ(bytes_of(out[i]), expected_frame(file, steps[i].width, &channels));
    EXPECT_EQ(f.bpp, channels * 8);
  }
}

// Bytes collected before a flush never reach the image after it.
TEST(GdkPixbufDec, FlushStopDiscardsTheCollectedBytes) {
  const std::string &first = image_file(kGif, 26, 20);
  const std::string &second = image_file(kPng, kWidth, kHeight);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  pmf::test::CheckedElement checked("gdkpixbufdec");
  ASSERT_EQ(checked.push(reinterpret_cast<const guint8 *>(first.data()), first.size() / 2),
            PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(checked.src(), pmf_event_new_flush_start()));
  EXPECT_TRUE(pmf_pad_push_event(checked.src(), pmf_event_new_flush_stop()));
  ASSERT_EQ(checked.push(reinterpret_cast<const guint8 *>(second.data()), second.size()),
            PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(checked.src(), pmf_event_new_eos()));
  const auto out = checked.output();
  ASSERT_EQ(out.size(), 1u);
  int channels = 0;
  EXPECT_EQ(bytes_of(out[0]), expected_frame(second, kWidth, &channels));
  EXPECT_EQ(first_error(checked), "");
}

// A PNG of |width| x |height| RGBA pixels whose data holds only its first rows.
std::string png_announcing(guint32 width, guint32 height) {
  auto be32 = [](std::string &out, guint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(char((v >> shift) & 0xff));
  };
  auto chunk = [&](std::string &out, const char *type, const std::string &data) {
    const std::string body = type + data;
    be32(out, guint32(data.size()));
    out += body;
    be32(out, guint32(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
  };
  std::string header;
  be32(header, width);
  be32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string rows;
  for (int y = 0; y < 2; y++)
    rows += std::string(1, '\0') + std::string(std::size_t(width) * 4, '\x80');
  std::vector<Bytef> packed(compressBound(uLong(rows.size())));
  uLongf packed_size = packed.size();
  compress(packed.data(), &packed_size, reinterpret_cast<const Bytef *>(rows.data()),
           uLong(rows.size()));
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", std::string(reinterpret_cast<const char *>(packed.data()), packed_size));
  chunk(png, "IEND", "");
  return png;
}

// Images that cannot become a frame end in a decode error and push nothing, in both modes.
TEST(GdkPixbufDec, UndecodableImagesAreDecodeErrors) {
  const std::string &png = image_file(kPng, kWidth, kHeight);
  ASSERT_FALSE(png.empty());
  std::string corrupt = png;
  for (std::size_t i = 40; i < corrupt.size(); i += 7)
    corrupt[i] = char(~corrupt[i]);
  const struct {
    const char *name;
    std::string data;
    const char *detail = "";
  } cases[] = {
      {"empty", ""},
      {"not an image", std::string(300, 'x')},
      {"corrupt", corrupt},
      // The loader is stopped before it makes a picture of 2.4 GB, or of 288 MB, beyond the
      // element's 256 MiB.
      {"oversized", png_announcing(30000, 20000), "image of 30000x20000: no frame of that size"},
      {"beyond the frame limit", png_announcing(9000, 8000), "image of 9000x8000"},
  };
  for (const auto &c : cases) {
    for (const bool packetized : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (packetized ? ", packetized" : ", single image"));
      pmf::test::CheckedElement checked("gdkpixbufdec");
      pmf::CapsRef caps(
          pmf::kAdopt,
          pmf_caps_from_string(packetized ? "image/png, framerate=(fraction)1/1" : "image/png"));
      const PmfFlowReturn ret =
          checked.push(reinterpret_cast<const guint8 *>(c.data.data()), c.data.size(), caps.get());
      if (packetized) {
        EXPECT_EQ(ret, PMF_FLOW_ERROR);
      } else if (ret == PMF_FLOW_OK) {
        // The end of the stream completes the image, which fails: the event goes no further.
        EXPECT_FALSE(pmf_pad_push_event(checked.src(), pmf_event_new_eos()));
      }
      EXPECT_TRUE(checked.output().empty());
      std::string debug;
      EXPECT_EQ(first_error(checked, &debug), kDecodeError);
      EXPECT_NE(debug.find(c.detail), std::string::npos) << debug;
    }
  }
}

// A BMP whose info header, pixel offset or palette claims almost 4 GiB, which GdkPixbuf's BMP
// loader would allocate before it reads the pixels: refused as soon as the claim's bytes are
// in, across two buffers.
TEST(GdkPixbufDec, RefusesBmpHeaderSizesNoBmpHas) {
  const struct {
    int offset;
    const char *message;
  } cases[] = {{14, "BMP info header of 4294967280 bytes"},
               {10, "BMP pixel offset of 4294967280 bytes"},
               {46, "BMP palette of 4294967280 colours"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    std::string bmp(643, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[14] = 40;  // version 1's info header
    bmp[28] = 8;   // bits a pixel
    const char claim[] = {'\xf0', '\xff', '\xff', '\xff'};
    bmp.replace(c.offset, 4, claim, 4);
    pmf::test::CheckedElement checked("gdkpixbufdec");
    pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string("image/bmp"));
    const auto *bytes = reinterpret_cast<const guint8 *>(bmp.data());
    ASSERT_EQ(checked.push(bytes, c.offset, caps.get()), PMF_FLOW_OK);
    EXPECT_EQ(checked.push(bytes + c.offset, bmp.size() - c.offset, caps.get()), PMF_FLOW_ERROR);
    std::string debug;
    EXPECT_EQ(first_error(checked, &debug), kDecodeError);
    EXPECT_NE(debug.find(c.message), std::string::npos) << debug;
  }
}

// The sink pad offers the template's types that some installed loader reads, and nothing else.
TEST(GdkPixbufDec, SinkCapsAreTheLoadersTypes) {
  pmf::ObjectRef<PmfElement> dec(
      pmf::kAdopt,
      PMF_ELEMENT(pmf_object_ref_sink(pmf_element_factory_make("gdkpixbufdec", nullptr))));
  ASSERT_TRUE(dec);
  PmfPad *sink = pmf_element_get_static_pad(dec.get(), "sink");
  pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_caps(sink));
  const PmfCaps *templ = pmf_pad_get_pad_template_caps(sink);
  pmf_object_unref(sink);

  std::vector<std::string> offered;
  for (guint i = 0; i < pmf_caps_get_size(caps.get()); i++)
    offered.push_back(pmf_structure_get_name(pmf_caps_get_structure(caps.get(), i)));
  std::vector<std::string> want;
  for (guint i = 0; i < pmf_caps_get_size(templ); i++) {
    const char *name = pmf_structure_get_name(pmf_caps_get_structure(templ, i));
    if (loader_knows(name))
      want.push_back(name);
  }
  std::sort(offered.begin(), offered.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(offered, want);
  // The built-in PNG loader is always there; JPEG, though read, is not a type the pad takes.
  EXPECT_NE(std::find(offered.begin(), offered.end(), "image/png"), offered.end());
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "image/jpeg"), offered.end());
}

}  // namespace
}  // namespace pmf::gdkpixbuf::test
