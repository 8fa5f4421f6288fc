// Views of one component of a frame: where they start, their size and steps on packed, planar
// and subsampled formats, a table applied through one, the subsampling of components, and IYUV
// caps read as I420.

#include <pmf/video/videocomponent.h>

#include <gtest/gtest.h>

#include <vector>

namespace pmf::video::test {
namespace {

// Checks the views that let code walk one component of a frame by a start pointer, a size, a row
// step and a pixel step. Each ViewCase holds a format, a component index and the values expected
// for it, with the offset counted in bytes from the start of the frame. The first test compares
// views and subsampling with that table, the next covers components that get no view, and the
// third changes samples through a view to show which bytes it reaches.
struct ViewCase {
  PmfVideoFormat format;
  int component;
  int offset, width, height, row_stride, pixel_stride, hsub, vsub;
};

// Frames of 7 x 5 pixels.
constexpr ViewCase kViews[] = {
    {PMF_VIDEO_FORMAT_YUY2, 0, 0, 7, 5, 16, 2, 1, 1},
    {PMF_VIDEO_FORMAT_YUY2, 1, 1, 4, 5, 16, 4, 2, 1},
    {PMF_VIDEO_FORMAT_YUY2, 2, 3, 4, 5, 16, 4, 2, 1},
    {PMF_VIDEO_FORMAT_I420, 1, 8 * 6, 4, 3, 4, 1, 2, 2},
    {PMF_VIDEO_FORMAT_YV12, 2, 8 * 6, 4, 3, 4, 1, 2, 2},
    {PMF_VIDEO_FORMAT_Y41B, 2, 8 * 5 + 4 * 5, 2, 5, 4, 1, 4, 1},
    {PMF_VIDEO_FORMAT_BGRx, 0, 2, 7, 5, 28, 4, 1, 1},
    {PMF_VIDEO_FORMAT_AYUV, 3, 0, 7, 5, 28, 4, 1, 1},
    {PMF_VIDEO_FORMAT_RGB, 2, 2, 7, 5, 24, 3, 1, 1},
};

TEST(VideoComponent, ViewsFollowTheLayout) {
  // Only addresses are compared, so the contents do not matter. The largest frame in the table
  // takes 28 * 5 = 140 bytes.
  std::vector<guint8> frame(1024);
  for (const ViewCase &c : kViews) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " component " << c.component);
    PmfVideoComponent view;
    ASSERT_TRUE(pmf_video_component_init(&view, c.format, c.component, 7, 5, frame.data()));
    EXPECT_EQ(view.data - frame.data(), c.offset);
    EXPECT_EQ(view.width, c.width);
    EXPECT_EQ(view.height, c.height);
    EXPECT_EQ(view.row_stride, c.row_stride);
    EXPECT_EQ(view.pixel_stride, c.pixel_stride);
    int hsub, vsub;
    pmf_video_format_get_component_subsampling(c.format, c.component, &hsub, &vsub);
    EXPECT_EQ(hsub, c.hsub);
    EXPECT_EQ(vsub, c.vsub);
  }
}

TEST(VideoComponent, MissingOrIrregularComponentsHaveNoView) {
  guint8 frame[64];
  PmfVideoComponent view;
  // BGRx has components 0 to 2 only. A refused view has its data pointer cleared, so the caller is
  // not left with an uninitialised one.
  EXPECT_FALSE(pmf_video_component_init(&view, PMF_VIDEO_FORMAT_BGRx, 3, 2, 2, frame));
  EXPECT_EQ(view.data, nullptr);
  EXPECT_FALSE(pmf_video_component_init(&view, PMF_VIDEO_FORMAT_v210, 0, 6, 1, frame));
  EXPECT_FALSE(pmf_video_component_init(&view, PMF_VIDEO_FORMAT_GRAY16_LE, 0, 2, 2, frame));
  // Neither value can stay at -1: a component the format lacks is reported with a subsampling of
  // 0, where a real one has at least 1 in the table above.
  int hsub = -1, vsub = -1;
  pmf_video_format_get_component_subsampling(PMF_VIDEO_FORMAT_BGRx, 3, &hsub, &vsub);
  EXPECT_EQ(hsub, 0);
  EXPECT_EQ(vsub, 0);
}

TEST(VideoComponent, TableReachesEverySampleOfTheComponentOnly) {
  // YUY2 of 3 x 2: rows of 8 bytes, Y at 0, 2, 4, 6 (the last one past the picture).
  std::vector<guint8> frame(16, 10);
  guint8 table[256];
  for (int v = 0; v < 256; ++v)
    table[v] = guint8(v + 1);
  PmfVideoComponent view;
  ASSERT_TRUE(pmf_video_component_init(&view, PMF_VIDEO_FORMAT_YUY2, 0, 3, 2, frame.data()));
  // Every byte starts as 10 and the table adds one, so a touched byte reads 11. Three pixels in
  // two rows touch bytes 0, 2, 4 and 8, 10, 12; bytes 6 and 14 lie past the picture's width and
  // stay 10, as do the chroma bytes between.
  pmf_video_component_apply_table(&view, table);
  EXPECT_EQ(frame,
            (std::vector<guint8>{11, 10, 11, 10, 11, 10, 10, 10, 11, 10, 11, 10, 11, 10, 10, 10}));
}

TEST(VideoComponent, IyuvCapsAreI420) {
  PmfCaps *caps = pmf_caps_from_string(
      "video/x-raw-yuv, format=(fourcc)IYUV, width=(int)4, height=(int)2, framerate=(fraction)1/1");
  PmfVideoFormat format;
  EXPECT_TRUE(pmf_video_format_parse_caps(caps, &format, nullptr, nullptr));
  EXPECT_EQ(format, PMF_VIDEO_FORMAT_I420);
  pmf_caps_unref(caps);
}

}  // namespace
}  // namespace pmf::video::test
