// "videoscale" in real pipelines behind videotestsrc: the SMPTE bars of every format it takes,
// from an odd size to another odd size by each method, read back pixel by pixel (so that the
// planes, strides and chroma order are the video library's); the size it picks keeping the
// display aspect ratio; letterboxing under "add-borders"; passthrough at the same size.
#include "tests/plugins-vellam/pmf/videotestsrc/frame_reader.h"
#include "tests/support/pmf_test_capture.h"

#include "plugins-vellam/pmf/videoscale/videoscale_formats.h"

#include <pmf/base/pmfbasetransform.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pmf::videoscale::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::videotestsrc::test::kFormats;
using pmf::videotestsrc::test::Pixel;
using pmf::videotestsrc::test::read_pixel;

std::string name_of(PmfVideoFormat format) {
  for (const auto &f : kFormats)
    if (f.format == format)
      return f.name;
  return "unknown";
}

CapsRef caps_of(PmfVideoFormat format, int width, int height) {
  return CapsRef(kAdopt, pmf_video_format_new_caps(format, width, height, 30, 1, 1, 1));
}

std::string caps_string(PmfVideoFormat format, int width, int height) {
  CapsRef caps = caps_of(format, width, height);
  GCharPtr text(pmf_caps_to_string(caps.get()));
  return text.get();
}

// How far apart two pixels are, in the largest component difference.
int distance(const Pixel &a, const Pixel &b) {
  int worst = 0;
  for (int c = 0; c < 4; ++c)
    if (a[c] >= 0 && b[c] >= 0)
      worst = std::max(worst, std::abs(a[c] - b[c]));
  return worst;
}

class ScaleFormats : public testing::TestWithParam<std::tuple<PmfVideoFormat, int>> {};

// The middle of each of the seven upper bars, well inside it, has the bar's colour after
// scaling 161x121 to 95x71.
TEST_P(ScaleFormats, BarsKeepTheirColours) {
  const PmfVideoFormat format = std::get<0>(GetParam());
  const int method = std::get<1>(GetParam());
  const std::string source = "videotestsrc num-buffers=1 ! " + caps_string(format, 161, 121);
  CapturePipeline original(source);
  CapsRef small = caps_of(format, 95, 71);
  CapturePipeline scaled(source + " ! videoscale method=" + std::to_string(method), small.get());
  ASSERT_EQ(original.play_to_end(), "");
  ASSERT_EQ(scaled.play_to_end(), "");
  ASSERT_EQ(scaled.buffers().size(), 1u);
  CapsRef big = caps_of(format, 161, 121);
  const guint8 *in = PMF_BUFFER_DATA(original.buffers()[0].get());
  const guint8 *out = PMF_BUFFER_DATA(scaled.buffers()[0].get());
  ASSERT_EQ(PMF_BUFFER_SIZE(scaled.buffers()[0].get()),
            static_cast<guint>(pmf_video_format_get_size(format, 95, 71)));
  // 5- and 6-bit fields, chroma averaging at bar edges and the four-tap filter's ringing next
  // to them leave some slack.
  const int tolerance =
      pmf_video_format_get_component_depth(format, 0) < 8 ? 10 : (method == 2 ? 6 : 4);
  for (int bar = 0; bar < 7; ++bar) {
    const int x_in = (2 * bar + 1) * 161 / 14, x_out = (2 * bar + 1) * 95 / 14;
    const Pixel want = read_pixel(big.get(), in, x_in, 30);
    const Pixel got = read_pixel(small.get(), out, x_out, 18);
    EXPECT_LE(distance(want, got), tolerance) << "bar " << bar;
  }
}

std::string case_name(const testing::TestParamInfo<std::tuple<PmfVideoFormat, int>> &p) {
  return name_of(std::get<0>(p.param)) + "_method" + std::to_string(std::get<1>(p.param));
}

// Every format by the default method; the other two on one layout of each kind (planar,
// packed YUV, packed RGB, interleaved chroma).
INSTANTIATE_TEST_SUITE_P(Formats, ScaleFormats,
                         testing::Combine(testing::ValuesIn(scale_formats()), testing::Values(1)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(
    Methods, ScaleFormats,
    testing::Combine(testing::Values(PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YUY2,
                                     PMF_VIDEO_FORMAT_RGB, PMF_VIDEO_FORMAT_NV21),
                     testing::Values(0, 2)),
    case_name);

// The size it picks for the side downstream leaves open keeps the picture's shape.
TEST(VideoScale, FixationKeepsTheDisplayAspectRatio) {
  struct Case {
    const char *downstream;
    int width, height;
  } const cases[] = {
      {"video/x-raw-yuv, width=(int)160", 160, 120},
      {"video/x-raw-yuv, height=(int)60", 80, 60},
      {"video/x-raw-yuv, width=(int)[ 1, 100 ]", 100, 75},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.downstream);
    CapsRef downstream(kAdopt, pmf_caps_from_string(c.downstream));
    CapturePipeline pipeline("videotestsrc num-buffers=1 ! " +
                                 caps_string(PMF_VIDEO_FORMAT_I420, 320, 240) + " ! videoscale",
                             downstream.get());
    ASSERT_EQ(pipeline.play_to_end(), "");
    ASSERT_EQ(pipeline.buffers().size(), 1u);
    PmfVideoFormat format;
    int width = 0, height = 0;
    ASSERT_TRUE(pmf_video_format_parse_caps(PMF_BUFFER_CAPS(pipeline.buffers()[0].get()), &format,
                                            &width, &height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

// 4:3 into a square frame: black bands above and below, the bars between; without
// "add-borders" the bars fill the frame.
TEST(VideoScale, AddBordersLetterboxes) {
  for (PmfVideoFormat format : {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_RGBx}) {
    SCOPED_TRACE(name_of(format));
    CapsRef square = caps_of(format, 160, 160);
    const std::string source =
        "videotestsrc num-buffers=1 ! " + caps_string(format, 160, 120) + " ! videoscale";
    CapturePipeline boxed(source + " add-borders=true", square.get());
    CapturePipeline stretched(source, square.get());
    ASSERT_EQ(boxed.play_to_end(), "");
    ASSERT_EQ(stretched.play_to_end(), "");
    const guint8 *b = PMF_BUFFER_DATA(boxed.buffers()[0].get());
    const guint8 *s = PMF_BUFFER_DATA(stretched.buffers()[0].get());
    const Pixel black =
        pmf_video_format_is_yuv(format) ? Pixel{16, 128, 128, -1} : Pixel{0, 0, 0, -1};
    const Pixel white_bar = read_pixel(square.get(), s, 5, 5);
    for (int y : {0, 10, 19, 140, 159}) {
      EXPECT_LE(distance(read_pixel(square.get(), b, 5, y), black), 1) << y;
    }
    // The first bar (white-ish) shows in the band's middle, as in the stretched frame.
    EXPECT_LE(distance(read_pixel(square.get(), b, 5, 40), white_bar), 2);
    EXPECT_GT(distance(white_bar, black), 100);
  }
}

TEST(VideoScale, SameSizePassesThrough) {
  CapsRef same = caps_of(PMF_VIDEO_FORMAT_I420, 64, 48);
  CapturePipeline pipeline("videotestsrc num-buffers=1 ! " +
                               caps_string(PMF_VIDEO_FORMAT_I420, 64, 48) +
                               " ! videoscale name=scale",
                           same.get());
  ASSERT_TRUE(pipeline.preroll());
  EXPECT_TRUE(pmf_base_transform_is_passthrough(PMF_BASE_TRANSFORM(pipeline.element("scale"))));
}

}  // namespace
}  // namespace pmf::videoscale::test
