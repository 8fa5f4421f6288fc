// "videoflip" on every format of its templates by every method, component by component against
// ffmpeg's hflip, vflip and transpose of the same plane as a gray picture. Where a quarter turn
// meets a component subsampled across only (4:2:2, 4:1:1), the turned plane from ffmpeg is
// brought to the output's subsampling as the element does: the mean of the samples each output
// sample spans across, turned columns repeated down.

#include "tests/plugins-oskel/pmf/videofilter/videofilter_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace pmf::videofilter::test {
namespace {

// An odd size, so that every subsampled plane has a partial last sample.
constexpr int kWidth = 37, kHeight = 23;

struct Method {
  const char *nick;
  const char *ffmpeg;  // the same move on a gray picture
  bool turns;
};

constexpr Method kMethods[] = {
    {"none", "null", false},
    {"clockwise", "transpose=clock", true},
    {"rotate-180", "hflip,vflip", false},
    {"counterclockwise", "transpose=cclock", true},
    {"horizontal-flip", "hflip", false},
    {"vertical-flip", "vflip", false},
    {"upper-left-diagonal", "transpose=cclock_flip", true},
    {"upper-right-diagonal", "transpose=clock_flip", true},
};

// The turned plane |turned| (|width| x |height|) at |hsub| times fewer samples across and
// |hsub| times more down: the output plane of |out_width| x |out_height|.
Bytes resample_turned(const Bytes &turned, int width, int out_width, int out_height, int hsub) {
  Bytes out;
  for (int j = 0; j < out_height; ++j) {
    for (int i = 0; i < out_width; ++i) {
      const int first = i * hsub, count = std::min(hsub, width - first);
      int sum = 0;
      for (int k = 0; k < count; ++k)
        sum += turned[std::size_t(j / hsub) * std::size_t(width) + std::size_t(first + k)];
      out.push_back(std::uint8_t((sum + count / 2) / count));
    }
  }
  return out;
}

TEST(VideoFlip, EveryMethodOnEveryFormatMovesEachComponentAsFfmpegDoes) {
  if (pmf::test::ffmpeg_program().empty())
    GTEST_SKIP() << "no ffmpeg";
  pmf::test::TempDir dir;
  GrayPlanes planes(dir);
  for (const TemplateFormat &f : template_formats()) {
    const int components = component_count(f.format);
    const Bytes input = planes.frame_of(f.format, kWidth, kHeight);
    const CapsRef caps = template_caps(f, kWidth, kHeight);
    for (const Method &method : kMethods) {
      SCOPED_TRACE(std::string(f.name) + " " + method.nick);
      const pmf::test::FilteredFrame out = pmf::test::filter_frame(
          "videoflip", {std::string("method=") + method.nick}, caps.get(), input);
      const int out_width = method.turns ? kHeight : kWidth;
      const int out_height = method.turns ? kWidth : kHeight;
      ASSERT_EQ(out.width, out_width);
      ASSERT_EQ(out.height, out_height);
      ASSERT_EQ(out.data.size(),
                std::size_t(pmf_video_format_get_size(f.format, out_width, out_height)));
      for (int c = 0; c < components; ++c) {
        const Size size = component_size(f.format, c, kWidth, kHeight);
        int hsub, vsub;
        pmf_video_format_get_component_subsampling(f.format, c, &hsub, &vsub);
        Bytes expected = planes.filtered(size, method.ffmpeg, c);
        if (method.turns && hsub != vsub)
          expected = resample_turned(
              expected, size.second, pmf_video_format_get_component_width(f.format, c, out_width),
              pmf_video_format_get_component_height(f.format, c, out_height), hsub);
        EXPECT_EQ(pmf::test::component_plane(f.format, c, out_width, out_height, out.data.data()),
                  expected)
            << "component " << c;
      }
    }
  }
}

}  // namespace
}  // namespace pmf::videofilter::test
