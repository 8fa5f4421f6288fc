// "videocrop" on ffmpeg's testsrc2 frames in every format ffmpeg also writes, byte for byte
// against ffmpeg's crop filter (which cuts subsampled chroma where this element does when
// told to crop exactly); edges changed on every frame; a crop that leaves nothing.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_rawvideo.h"

#include <string>

namespace pmf::videocrop::test {
namespace {

using pmf::test::Bytes;
using pmf::test::CapturePipeline;

TEST(VideoCrop, TheModuleRegistersTheElement) {
  pmf::test::expect_module({"videocrop", "Crops video into a user-defined region", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
  pmf::test::expect_factory_details("videocrop", PMF_RANK_NONE, "videocrop", "Crop",
                                    "Filter/Effect/Video",
                                    "Crops video into a user-defined region");
}

struct Case {
  PmfVideoFormat format;
  const char *pix_fmt;
  int left, top;  // the right and bottom edges leave 48 x 32
};

// 64 x 36 in, 48 x 32 out: every row of both sizes is a multiple of 4 bytes in every format
// here, so that ffmpeg's tightly packed frames have this library's layout. Planar formats are
// cut at odd offsets (their chroma at the offset rounded down); ffmpeg moves packed 4:2:2
// pairs and interleaved chroma by whole samples of the pair, so those are cut at even ones.
constexpr int kInWidth = 64, kInHeight = 36, kOutWidth = 48, kOutHeight = 32;
const Case kCases[] = {
    {PMF_VIDEO_FORMAT_I420, "yuv420p", 3, 1},       {PMF_VIDEO_FORMAT_Y42B, "yuv422p", 3, 1},
    {PMF_VIDEO_FORMAT_Y444, "yuv444p", 3, 1},       {PMF_VIDEO_FORMAT_Y41B, "yuv411p", 3, 1},
    {PMF_VIDEO_FORMAT_YUV9, "yuv410p", 5, 3},       {PMF_VIDEO_FORMAT_A420, "yuva420p", 3, 1},
    {PMF_VIDEO_FORMAT_NV12, "nv12", 4, 1},          {PMF_VIDEO_FORMAT_NV21, "nv21", 4, 1},
    {PMF_VIDEO_FORMAT_YUY2, "yuyv422", 4, 1},       {PMF_VIDEO_FORMAT_UYVY, "uyvy422", 4, 1},
    {PMF_VIDEO_FORMAT_YVYU, "yvyu422", 4, 1},       {PMF_VIDEO_FORMAT_RGB, "rgb24", 3, 1},
    {PMF_VIDEO_FORMAT_BGR, "bgr24", 3, 1},          {PMF_VIDEO_FORMAT_RGBx, "rgb0", 3, 1},
    {PMF_VIDEO_FORMAT_BGRx, "bgr0", 3, 1},          {PMF_VIDEO_FORMAT_xRGB, "0rgb", 3, 1},
    {PMF_VIDEO_FORMAT_xBGR, "0bgr", 3, 1},          {PMF_VIDEO_FORMAT_RGBA, "rgba", 3, 1},
    {PMF_VIDEO_FORMAT_BGRA, "bgra", 3, 1},          {PMF_VIDEO_FORMAT_ARGB, "argb", 3, 1},
    {PMF_VIDEO_FORMAT_ABGR, "abgr", 3, 1},          {PMF_VIDEO_FORMAT_GRAY8, "gray", 3, 1},
    {PMF_VIDEO_FORMAT_GRAY16_BE, "gray16be", 3, 1}, {PMF_VIDEO_FORMAT_GRAY16_LE, "gray16le", 3, 1},
    {PMF_VIDEO_FORMAT_RGB16, "rgb565le", 3, 1},     {PMF_VIDEO_FORMAT_BGR15, "bgr555le", 3, 1},
};

TEST(VideoCrop, EveryFormatEqualsFfmpegCropByteForByte) {
  if (pmf::test::ffmpeg_program().empty())
    GTEST_SKIP() << "no ffmpeg";
  pmf::test::TempDir dir;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.pix_fmt);
    const Bytes input = pmf::test::ffmpeg_testsrc2(dir, kInWidth, kInHeight, 1, c.pix_fmt);
    ASSERT_EQ(input.size(),
              static_cast<gsize>(pmf_video_format_get_size(c.format, kInWidth, kInHeight)));
    const Bytes expected = pmf::test::ffmpeg_filter(
        dir, input, c.pix_fmt, kInWidth, kInHeight,
        "crop=" + std::to_string(kOutWidth) + ":" + std::to_string(kOutHeight) + ":" +
            std::to_string(c.left) + ":" + std::to_string(c.top) + ":exact=1");
    const int right = kInWidth - kOutWidth - c.left, bottom = kInHeight - kOutHeight - c.top;
    pmf::CapsRef caps(pmf::kAdopt,
                      pmf_video_format_new_caps(c.format, kInWidth, kInHeight, 10, 1, 1, 1));
    const pmf::test::FilteredFrame out = pmf::test::filter_frame(
        "videocrop",
        {"left=" + std::to_string(c.left), "right=" + std::to_string(right),
         "top=" + std::to_string(c.top), "bottom=" + std::to_string(bottom)},
        caps.get(), input);
    EXPECT_EQ(out.width, kOutWidth);
    EXPECT_EQ(out.height, kOutHeight);
    EXPECT_TRUE(out.data == expected);
  }
}

// The edges set from a probe before each frame: frame i loses i pixels at the left and i at
// the bottom, and each frame comes out at its own size.
TEST(VideoCrop, ACropChangedOnEveryFrameResizesEveryFrame) {
  CapturePipeline pipeline(
      "videotestsrc num-buffers=6 ! video/x-raw-yuv, format=(fourcc)I420, width=(int)32, "
      "height=(int)16 ! videocrop name=crop");
  PmfElement *crop = pipeline.element("crop");
  pmf::ObjectRef<PmfPad> sinkpad(pmf::kAdopt, pmf_element_get_static_pad(crop, "sink"));
  int frames = 0;
  struct Data {
    PmfElement *crop;
    int *frames;
  } data{crop, &frames};
  pmf_pad_add_buffer_probe(sinkpad.get(), G_CALLBACK(+[](PmfPad *, PmfBuffer *, gpointer p) {
                             auto *d = static_cast<Data *>(p);
                             const int n = (*d->frames)++;
                             g_object_set(d->crop, "left", n, "bottom", n, nullptr);
                             return TRUE;
                           }),
                           &data);
  EXPECT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    PmfVideoFormat format;
    int width = 0, height = 0;
    ASSERT_TRUE(
        pmf_video_format_parse_caps(PMF_BUFFER_CAPS(buffers[i].get()), &format, &width, &height));
    EXPECT_EQ(width, 32 - i) << i;
    EXPECT_EQ(height, 16 - i) << i;
    EXPECT_EQ(PMF_BUFFER_SIZE(buffers[i].get()),
              static_cast<guint>(pmf_video_format_get_size(format, width, height)));
  }
}

TEST(VideoCrop, ACropLeavingNoPixelFailsNegotiationSayingSo) {
  CapturePipeline pipeline(
      "videotestsrc num-buffers=1 ! video/x-raw-yuv, format=(fourcc)I420, width=(int)32, "
      "height=(int)16 ! videocrop left=20 right=12");
  const std::string error = pipeline.play_to_end();
  EXPECT_NE(error.find("leaves no picture"), std::string::npos) << error;
  EXPECT_TRUE(pipeline.buffers().empty());
}

}  // namespace
}  // namespace pmf::videocrop::test
