// "videobox" between a white test picture and a capturing sink: positive edges add black
// borders, negative ones crop, in AYUV and in I420 (whose chroma follows the luma at half
// size); with no edges the frames pass unchanged.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_rawvideo.h"

#include <string>

namespace pmf::videobox::test {
namespace {

using pmf::test::CapturePipeline;

struct Output {
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  int width = 0, height = 0;
  std::vector<guint8> bytes;
};

Output run(const std::string &format, int width, int height, const std::string &edges) {
  CapturePipeline pipeline(
      "videotestsrc num-buffers=1 pattern=white ! video/x-raw-yuv, "
      "format=(fourcc)" +
      format + ", width=(int)" + std::to_string(width) + ", height=(int)" + std::to_string(height) +
      " ! videobox " + edges);
  EXPECT_EQ(pipeline.play_to_end(), "");
  auto buffers = pipeline.buffers();
  Output out;
  if (buffers.size() != 1) {
    ADD_FAILURE() << buffers.size() << " buffers";
    return out;
  }
  PmfBuffer *buffer = buffers[0].get();
  EXPECT_TRUE(
      pmf_video_format_parse_caps(PMF_BUFFER_CAPS(buffer), &out.format, &out.width, &out.height));
  out.bytes.assign(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  return out;
}

TEST(VideoBox, TheModuleRegistersTheElement) {
  pmf::test::expect_module({"videobox", "resizes a video by adding borders or cropping",
                            "0.10.30.1", "pmf-plugins-oskel", "Plumora Oskel",
                            "2012-01-13T19:16Z"});
  pmf::test::expect_factory_details("videobox", PMF_RANK_NONE, "videobox", "Video box filter",
                                    "Filter/Effect/Video",
                                    "Resizes a video by adding borders or cropping");
}

TEST(VideoBox, AyuvGetsBlackBordersAndLosesItsCroppedEdges) {
  const Output out = run("AYUV", 8, 6, "top=1 bottom=2 left=3 right=-2");
  ASSERT_EQ(out.width, 9);
  ASSERT_EQ(out.height, 9);
  ASSERT_EQ(out.bytes.size(), 9u * 9u * 4u);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      const guint8 *p = &out.bytes[(y * 9 + x) * 4];
      const bool picture = y >= 1 && y < 7 && x >= 3;
      EXPECT_EQ(p[0], 255) << x << "," << y;
      EXPECT_EQ(p[1], picture ? 235 : 16) << x << "," << y;
      EXPECT_EQ(p[2], 128);
      EXPECT_EQ(p[3], 128);
    }
  }
}

TEST(VideoBox, I420PlanesAreBoxedAndCropped) {
  const Output out = run("I420", 16, 8, "top=2 left=-4 right=2");
  ASSERT_EQ(out.format, PMF_VIDEO_FORMAT_I420);
  ASSERT_EQ(out.width, 14);
  ASSERT_EQ(out.height, 10);
  const int stride = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, 0, 14);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 14; ++x) {
      const bool picture = y >= 2 && x < 12;
      EXPECT_EQ(out.bytes[y * stride + x], picture ? 235 : 16) << x << "," << y;
    }
  }
  for (int c = 1; c < 3; ++c) {
    const int offset = pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, c, 14, 10);
    const int cstride = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, c, 14);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(out.bytes[offset + y * cstride + x], 128) << c << " " << x << "," << y;
      }
  }
}

TEST(VideoBox, NoEdgesPassTheFramesUnchanged) {
  const Output out = run("I420", 16, 8, "");
  ASSERT_EQ(out.width, 16);
  ASSERT_EQ(out.height, 8);
  EXPECT_EQ(out.bytes[0], 235);
}

// ffmpeg's pad (black borders) and crop on testsrc2 in I420 at even offsets, whose rows are
// multiples of 4 bytes so that ffmpeg's packing is this library's layout.
TEST(VideoBox, I420EqualsFfmpegPadAndCropByteForByte) {
  if (pmf::test::ffmpeg_program().empty())
    GTEST_SKIP() << "no ffmpeg";
  struct Case {
    int top, bottom, left, right;
    const char *filter;
  };
  const Case kCases[] = {
      {2, 6, 4, 12, "pad=80:44:4:2:black"},
      {-2, -2, -8, -8, "crop=48:32:8:2:exact=1"},
      {4, -8, -8, 24, "crop=56:28:8:0:exact=1,pad=80:32:0:4:black"},
  };
  pmf::test::TempDir dir;
  const pmf::test::Bytes input = pmf::test::ffmpeg_testsrc2(dir, 64, 36, 1, "yuv420p");
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, 64, 36, 10, 1, 1, 1));
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.filter);
    const pmf::test::Bytes expected =
        pmf::test::ffmpeg_filter(dir, input, "yuv420p", 64, 36, c.filter);
    const pmf::test::FilteredFrame out = pmf::test::filter_frame(
        "videobox",
        {"top=" + std::to_string(c.top), "bottom=" + std::to_string(c.bottom),
         "left=" + std::to_string(c.left), "right=" + std::to_string(c.right)},
        caps.get(), input);
    EXPECT_EQ(out.width, 64 + c.left + c.right);
    EXPECT_EQ(out.height, 36 + c.top + c.bottom);
    EXPECT_TRUE(out.data == expected);
  }
}

// An edge set while the stream runs resizes the frames after it: the prerolled frame passed
// unchanged, the next ones have two black columns at the left.
TEST(VideoBox, AnEdgeChangedWhileFlowingResizesTheNextFrames) {
  CapturePipeline pipeline(
      "videotestsrc num-buffers=3 pattern=white ! video/x-raw-yuv, format=(fourcc)AYUV, "
      "width=(int)8, height=(int)4 ! videobox name=box");
  ASSERT_TRUE(pipeline.preroll());
  g_object_set(pipeline.element("box"), "left", 2, nullptr);
  EXPECT_EQ(pipeline.play_to_end(), "");
  auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 3u);
  const int widths[] = {8, 10, 10};
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    PmfBuffer *buffer = buffers[i].get();
    PmfVideoFormat format;
    int width = 0, height = 0;
    ASSERT_TRUE(pmf_video_format_parse_caps(PMF_BUFFER_CAPS(buffer), &format, &width, &height));
    EXPECT_EQ(width, widths[i]) << i;
    EXPECT_EQ(height, 4);
    ASSERT_EQ(PMF_BUFFER_SIZE(buffer), static_cast<guint>(width * height * 4));
    const guint8 *row = PMF_BUFFER_DATA(buffer) + 4 * width;  // the second row
    EXPECT_EQ(row[1], width == 10 ? 16 : 235) << i;
    EXPECT_EQ(row[4 * 2 + 1], 235) << i;
    EXPECT_EQ(row[4 * (width - 1) + 1], 235) << i;
  }
}

}  // namespace
}  // namespace pmf::videobox::test
