// "gamma": its table within 1 of ffmpeg's lutyuv with the same curve over every luma value, and
// on every format of its templates the table applied to luma (YUV) or to R, G and B, the other
// components left as they are.

#include "tests/plugins-oskel/pmf/videofilter/videofilter_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace pmf::videofilter::test {
namespace {

constexpr int kWidth = 37, kHeight = 23;

std::uint8_t corrected(std::uint8_t v, double gamma) {
  return std::uint8_t(std::lround(255.0 * std::pow(v / 255.0, 1.0 / gamma)));
}

TEST(Gamma, EveryLumaValueIsWithinOneOfFfmpegLutyuv) {
  if (pmf::test::ffmpeg_program().empty())
    GTEST_SKIP() << "no ffmpeg";
  pmf::test::TempDir dir;
  // A 16 x 16 Y444 frame holding every luma value once, neutral chroma.
  constexpr int kSide = 16;
  Bytes tight(3 * kSide * kSide, 128);
  for (int v = 0; v < 256; ++v)
    tight[std::size_t(v)] = std::uint8_t(v);
  Bytes frame(std::size_t(pmf_video_format_get_size(PMF_VIDEO_FORMAT_Y444, kSide, kSide)), 128);
  pmf::test::set_component_plane(PMF_VIDEO_FORMAT_Y444, 0, kSide, kSide, frame.data(),
                                 Bytes(tight.begin(), tight.begin() + 256));
  const CapsRef caps(kAdopt,
                     pmf_video_format_new_caps(PMF_VIDEO_FORMAT_Y444, kSide, kSide, 10, 1, 1, 1));
  for (const char *gamma : {"0.01", "0.3", "0.5", "2.2", "4.5", "10"}) {
    SCOPED_TRACE(gamma);
    const Bytes theirs =
        pmf::test::ffmpeg_filter(dir, tight, "yuv444p", kSide, kSide,
                                 std::string("lutyuv=y='255*pow(val/255\\,1/") + gamma + ")'");
    ASSERT_EQ(theirs.size(), tight.size());
    const pmf::test::FilteredFrame ours =
        pmf::test::filter_frame("gamma", {std::string("gamma=") + gamma}, caps.get(), frame);
    const Bytes luma =
        pmf::test::component_plane(PMF_VIDEO_FORMAT_Y444, 0, kSide, kSide, ours.data.data());
    ASSERT_EQ(luma.size(), 256u);
    for (int v = 0; v < 256; ++v) {
      EXPECT_LE(std::abs(int(luma[std::size_t(v)]) - int(theirs[std::size_t(v)])), 1) << v;
      EXPECT_EQ(luma[std::size_t(v)], corrected(std::uint8_t(v), std::atof(gamma))) << v;
    }
  }
}

TEST(Gamma, EveryFormatCorrectsLumaOrRedGreenBlueOnly) {
  if (pmf::test::ffmpeg_program().empty())
    GTEST_SKIP() << "no ffmpeg";
  pmf::test::TempDir dir;
  GrayPlanes planes(dir);
  constexpr double kGamma = 2.2;
  for (const TemplateFormat &f : template_formats()) {
    SCOPED_TRACE(f.name);
    const Bytes input = planes.frame_of(f.format, kWidth, kHeight);
    const CapsRef caps = template_caps(f, kWidth, kHeight);
    const pmf::test::FilteredFrame out =
        pmf::test::filter_frame("gamma", {"gamma=2.2"}, caps.get(), input);
    ASSERT_EQ(out.data.size(), input.size());
    const int corrected_components = pmf_video_format_is_rgb(f.format) ? 3 : 1;
    for (int c = 0; c < component_count(f.format); ++c) {
      Bytes expected = pmf::test::component_plane(f.format, c, kWidth, kHeight, input.data());
      if (c < corrected_components)
        for (std::uint8_t &v : expected)
          v = corrected(v, kGamma);
      EXPECT_EQ(pmf::test::component_plane(f.format, c, kWidth, kHeight, out.data.data()), expected)
          << "component " << c;
    }
  }
}

}  // namespace
}  // namespace pmf::videofilter::test
