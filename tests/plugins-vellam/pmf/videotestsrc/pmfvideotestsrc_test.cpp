// "videotestsrc" through real pipelines: every pixel format gets frames of the right size
// with the pattern's reference colours where they belong, patterns by nick and number,
// timestamps from the frame rate, end of stream, live mode and seeking.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "tests/plugins-vellam/pmf/videotestsrc/frame_reader.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_enum.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace pmf::videotestsrc::test {
namespace {

using pmf::test::CapturePipeline;

// A colour in studio-range YUV and in RGB.
struct Ref {
  int y, u, v;
  int r, g, b;
};

// The standard 8-bit values of the test signals.
constexpr Ref kBlack{16, 128, 128, 0, 0, 0};
constexpr Ref kWhite{235, 128, 128, 255, 255, 255};
constexpr Ref kRed{81, 90, 240, 255, 0, 0};
constexpr Ref kGreen{145, 54, 34, 0, 255, 0};
constexpr Ref kBlue{41, 240, 110, 0, 0, 255};
constexpr Ref kYellow{210, 16, 146, 255, 255, 0};
constexpr Ref kWhite75{180, 128, 128, 191, 191, 191};
constexpr Ref kYellow75{162, 44, 142, 191, 191, 0};
constexpr Ref kCyan75{131, 156, 44, 0, 191, 191};
constexpr Ref kGreen75{112, 72, 58, 0, 191, 0};
constexpr Ref kMagenta75{84, 184, 198, 191, 0, 191};
constexpr Ref kRed75{65, 100, 212, 191, 0, 0};
constexpr Ref kBlue75{35, 212, 114, 0, 0, 191};
constexpr Ref kSuperBlack{7, 128, 128, 0, 0, 0};    // -4 %
constexpr Ref kDarkGray{25, 128, 128, 10, 10, 10};  // +4 %

bool is_paletted(PmfVideoFormat format) {
  return format == PMF_VIDEO_FORMAT_RGB8_PALETTED;
}

// What a frame of |format| holds for |color|, as read_pixel reads it.
Pixel expected(PmfVideoFormat format, const Ref &color) {
  const int alpha = pmf_video_format_has_alpha(format) ? 255 : -1;
  if (is_paletted(format)) {
    // The nearest colour of the palette's 6 x 6 x 6 cube.
    auto level = [](int value) { return static_cast<int>(std::lround(value / 51.0)) * 51; };
    return {level(color.r), level(color.g), level(color.b), 255};
  }
  if (pmf_video_format_is_yuv(format)) {
    if (pmf_video_format_is_gray(format))
      return {color.y, -1, -1, -1};
    return {color.y, color.u, color.v, alpha};
  }
  if (pmf_video_format_is_rgb(format))
    return {color.r, color.g, color.b, alpha};
  // Gray formats show full-range luma.
  return {static_cast<int>(std::lround(0.299 * color.r + 0.587 * color.g + 0.114 * color.b)), -1,
          -1, -1};
}

// How far a read component may be from the expected one: the 5- and 6-bit fields of 16-bit
// RGB lose the low bits, gray levels round.
int tolerance(PmfVideoFormat format) {
  if (pmf_video_format_get_component_depth(format, 0) < 8)
    return 8;
  if (pmf_video_format_is_gray(format) && !pmf_video_format_is_yuv(format))
    return 1;
  return 0;
}

::testing::AssertionResult pixel_is(const PmfCaps *caps, const PmfBuffer *buffer, int x, int y,
                                    const Ref &color) {
  PmfVideoFormat format;
  pmf_video_format_parse_caps(caps, &format, nullptr, nullptr);
  const Pixel got = read_pixel(caps, PMF_BUFFER_DATA(buffer), x, y);
  const Pixel want = expected(format, color);
  for (int c = 0; c < 4; ++c) {
    if (std::abs(got[c] - want[c]) > tolerance(format) || (got[c] < 0) != (want[c] < 0)) {
      return ::testing::AssertionFailure()
             << "pixel (" << x << ", " << y << ") is " << ::testing::PrintToString(got)
             << ", expected " << ::testing::PrintToString(want);
    }
  }
  return ::testing::AssertionSuccess();
}

// One frame of |upstream| in |format| and size; the frame's caps and buffer.
struct Frame {
  CapsRef caps;
  MiniObjectRef<PmfBuffer> buffer;
};

std::vector<Frame> run_frames(const std::string &upstream, PmfVideoFormat format, int width,
                              int height, int fps_n = 30, int fps_d = 1) {
  CapsRef caps(kAdopt, pmf_video_format_new_caps(format, width, height, fps_n, fps_d, 1, 1));
  CapturePipeline pipeline(upstream, caps.get());
  EXPECT_EQ(pipeline.play_to_end(), "");
  std::vector<Frame> frames;
  for (auto &buffer : pipeline.buffers())
    frames.push_back({CapsRef(kNewRef, PMF_BUFFER_CAPS(buffer.get())), std::move(buffer)});
  return frames;
}

class EveryFormat : public ::testing::TestWithParam<FormatName> {};

// Colour bars: the seven 75 % bars across the top two thirds, the castellations under them,
// and -I, white, +Q, black and the PLUGE steps along the bottom quarter.
TEST_P(EveryFormat, SmpteBarsHaveTheirReferenceColours) {
  const PmfVideoFormat format = GetParam().format;
  std::vector<Frame> frames = run_frames("videotestsrc num-buffers=1", format, 320, 240);
  ASSERT_EQ(frames.size(), 1u);
  const Frame &frame = frames[0];
  ASSERT_TRUE(frame.caps);
  PmfVideoFormat produced;
  ASSERT_TRUE(pmf_video_format_parse_caps(frame.caps.get(), &produced, nullptr, nullptr));
  EXPECT_EQ(produced, format);
  EXPECT_EQ(PMF_BUFFER_SIZE(frame.buffer.get()),
            static_cast<guint>(pmf_video_format_get_size(format, 320, 240)));

  struct Point {
    int x, y;
    Ref color;
  };
  const Point kPoints[] = {
      {22, 80, kWhite75},      {68, 80, kYellow75},   {114, 80, kCyan75}, {160, 80, kGreen75},
      {205, 80, kMagenta75},   {251, 80, kRed75},     {297, 80, kBlue75}, {22, 170, kBlue75},
      {68, 170, kBlack},       {297, 170, kWhite75},  {86, 220, kWhite},  {200, 220, kBlack},
      {236, 220, kSuperBlack}, {266, 220, kDarkGray},
  };
  for (const Point &p : kPoints) {
    EXPECT_TRUE(pixel_is(frame.caps.get(), frame.buffer.get(), p.x, p.y, p.color));
  }
}

// A size that no subsampling or row alignment divides: every pixel up to the last row and
// column has the colour, with buffers allocated by the source itself.
TEST_P(EveryFormat, OddSizesAreFilledToTheEdges) {
  const PmfVideoFormat format = GetParam().format;
  std::vector<Frame> frames =
      run_frames("videotestsrc num-buffers=1 pattern=red peer-alloc=false", format, 13, 7);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(PMF_BUFFER_SIZE(frames[0].buffer.get()),
            static_cast<guint>(pmf_video_format_get_size(format, 13, 7)));
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 13; ++x) {
      ASSERT_TRUE(pixel_is(frames[0].caps.get(), frames[0].buffer.get(), x, y, kRed));
    }
  }
}

// A solid frame, filled by the kernels where the layout allows, has the bytes of the same
// colour painted row by row (a bar of the background's colour), padding included; at an even
// size the kernels cover the row, at an odd one the packed formats go row by row.
TEST_P(EveryFormat, SolidFramesEqualFramesPaintedRowByRow) {
  const PmfVideoFormat format = GetParam().format;
  const std::string color = "4281558681";  // 0xff336699
  for (const auto &[width, height] : {std::pair{64, 8}, std::pair{13, 7}}) {
    std::vector<Frame> solid =
        run_frames("videotestsrc num-buffers=1 pattern=solid-color foreground-color=" + color,
                   format, width, height);
    std::vector<Frame> rows =
        run_frames("videotestsrc num-buffers=1 pattern=bar foreground-color=" + color +
                       " background-color=" + color,
                   format, width, height);
    ASSERT_EQ(solid.size(), 1u);
    ASSERT_EQ(rows.size(), 1u);
    const PmfBuffer *a = solid[0].buffer.get();
    const PmfBuffer *b = rows[0].buffer.get();
    ASSERT_EQ(PMF_BUFFER_SIZE(a), PMF_BUFFER_SIZE(b));
    EXPECT_EQ(std::memcmp(PMF_BUFFER_DATA(a), PMF_BUFFER_DATA(b), PMF_BUFFER_SIZE(a)), 0)
        << width << "x" << height;
  }
}

INSTANTIATE_TEST_SUITE_P(VideoTestSrc, EveryFormat, ::testing::ValuesIn(kFormats),
                         [](const auto &param) { return std::string(param.param.name); });

// The patterns at known points, in a YUV and an RGB format.
struct PatternCase {
  const char *properties;
  guint frame;  // which frame of the stream
  int x, y;
  Ref color;
};

const PatternCase kPatterns[] = {
    {"pattern=black", 0, 0, 0, kBlack},
    {"pattern=white", 0, 319, 239, kWhite},
    {"pattern=red", 0, 160, 120, kRed},
    {"pattern=green", 0, 160, 120, kGreen},
    {"pattern=blue", 0, 160, 120, kBlue},
    {"pattern=6", 0, 0, 239, kBlue},
    {"pattern=smpte75", 0, 22, 230, kWhite75},
    {"pattern=smpte75", 0, 297, 230, kBlue75},
    {"pattern=smpte100", 0, 68, 200, kYellow},
    {"pattern=smpte100", 0, 297, 20, kBlue},
    {"pattern=checkers-1", 0, 0, 0, kGreen},
    {"pattern=checkers-1", 0, 1, 0, kRed},
    {"pattern=checkers-1", 0, 1, 1, kGreen},
    {"pattern=checkers-2", 0, 1, 1, kGreen},
    {"pattern=checkers-2", 0, 2, 0, kRed},
    {"pattern=checkers-4", 0, 3, 3, kGreen},
    {"pattern=checkers-4", 0, 4, 3, kRed},
    {"pattern=checkers-8", 0, 7, 0, kGreen},
    {"pattern=checkers-8", 0, 8, 0, kRed},
    {"pattern=checkers-8", 0, 8, 8, kGreen},
    {"pattern=blink", 0, 10, 10, kWhite},
    {"pattern=blink", 1, 10, 10, kBlack},
    {"pattern=blink", 2, 10, 10, kWhite},
    {"pattern=solid-color foreground-color=4294901760", 0, 100, 100, kRed},
    {"pattern=bar", 0, 39, 0, kWhite},
    {"pattern=bar", 0, 40, 0, kBlack},
    {"pattern=bar background-color=4278190335", 0, 319, 239, kBlue},
    // The ball (radius 24) starts in the top left corner.
    {"pattern=ball", 0, 24, 24, kWhite},
    {"pattern=18", 0, 160, 120, kBlack},
    // White at the middle of the zone plate, full chroma at the middle of the chroma zone
    // plate.
    {"pattern=zone-plate", 0, 160, 120, kWhite},
    {"pattern=chroma-zone-plate", 0, 160, 120, {126, 240, 240, 255, 0, 255}},
    // Gamut checkers: white, then white pushed above the top of the luma range.
    {"pattern=gamut", 0, 0, 0, kWhite},
    {"pattern=gamut", 0, 16, 0, {243, 128, 128, 255, 255, 255}},
};

class Patterns : public ::testing::TestWithParam<std::tuple<PatternCase, PmfVideoFormat>> {};

TEST_P(Patterns, ShowTheirColourAtKnownPoints) {
  const auto &[c, format] = GetParam();
  SCOPED_TRACE(c.properties);
  std::vector<Frame> frames =
      run_frames(std::string("videotestsrc num-buffers=3 ") + c.properties, format, 320, 240);
  ASSERT_EQ(frames.size(), 3u);
  const Frame &frame = frames[c.frame];
  EXPECT_TRUE(pixel_is(frame.caps.get(), frame.buffer.get(), c.x, c.y, c.color));
}

// "pattern_blink_frame1_at10_10_AYUV": the properties, the frame, the point and the format.
std::string pattern_case_name(const ::testing::TestParamInfo<Patterns::ParamType> &info) {
  const auto &[c, format] = info.param;
  std::string name = c.properties;
  for (char &ch : name) {
    if (!g_ascii_isalnum(ch))
      ch = '_';
  }
  return name + "_frame" + std::to_string(c.frame) + "_at" + std::to_string(c.x) + "_" +
         std::to_string(c.y) + (format == PMF_VIDEO_FORMAT_AYUV ? "_AYUV" : "_xRGB");
}

INSTANTIATE_TEST_SUITE_P(VideoTestSrc, Patterns,
                         ::testing::Combine(::testing::ValuesIn(kPatterns),
                                            ::testing::Values(PMF_VIDEO_FORMAT_AYUV,
                                                              PMF_VIDEO_FORMAT_xRGB)),
                         pattern_case_name);

TEST(VideoTestSrc, PatternsByNumberAndNick) {
  PmfElement *made = pmf_element_factory_make("videotestsrc", nullptr);
  ASSERT_TRUE(made);
  ObjectRef<PmfElement> src(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(made)));
  const pmf::test::EnumNick kNicks[] = {
      {"smpte", 0},
      {"snow", 1},
      {"black", 2},
      {"white", 3},
      {"red", 4},
      {"green", 5},
      {"blue", 6},
      {"checkers-1", 7},
      {"checkers-2", 8},
      {"checkers-4", 9},
      {"checkers-8", 10},
      {"circular", 11},
      {"blink", 12},
      {"smpte75", 13},
      {"zone-plate", 14},
      {"gamut", 15},
      {"chroma-zone-plate", 16},
      {"solid-color", 17},
      {"ball", 18},
      {"smpte100", 19},
      {"bar", 20},
  };
  EXPECT_TRUE(pmf::test::enum_property_has_values(src.get(), "pattern", kNicks));
  gint pattern = -1;
  g_object_get(src.get(), "pattern", &pattern, NULL);
  EXPECT_EQ(pattern, 0);
}

// Snow is gray noise that changes from frame to frame.
TEST(VideoTestSrc, SnowIsGrayNoiseThatChanges) {
  std::vector<Frame> frames =
      run_frames("videotestsrc num-buffers=2 pattern=snow", PMF_VIDEO_FORMAT_AYUV, 64, 48);
  ASSERT_EQ(frames.size(), 2u);
  int changed = 0, levels_seen = 0;
  std::vector<bool> seen(256);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Pixel a =
          read_pixel(frames[0].caps.get(), PMF_BUFFER_DATA(frames[0].buffer.get()), x, y);
      const Pixel b =
          read_pixel(frames[1].caps.get(), PMF_BUFFER_DATA(frames[1].buffer.get()), x, y);
      EXPECT_EQ(a[1], 128);
      EXPECT_EQ(a[2], 128);
      changed += a[0] != b[0];
      if (!seen[a[0]]) {
        seen[a[0]] = true;
        ++levels_seen;
      }
    }
  }
  EXPECT_GT(changed, 64 * 48 / 2);
  EXPECT_GT(levels_seen, 100);
}

// The rings are gray, centred, and many: the picture is symmetric about its middle, and a
// row through the middle crosses light and dark many times.
TEST(VideoTestSrc, CircularRingsAreCentredGrayRings) {
  std::vector<Frame> frames =
      run_frames("videotestsrc num-buffers=1 pattern=circular", PMF_VIDEO_FORMAT_xRGB, 320, 240);
  ASSERT_EQ(frames.size(), 1u);
  auto at = [&frames](int x, int y) {
    return read_pixel(frames[0].caps.get(), PMF_BUFFER_DATA(frames[0].buffer.get()), x, y);
  };
  int crossings = 0;
  for (int x = 0; x < 320; ++x) {
    const Pixel p = at(x, 120);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(p, at(319 - x, 120));
    EXPECT_EQ(p, at(x, 119));
    if (x > 0)
      crossings += (p[0] >= 128) != (at(x - 1, 120)[0] >= 128);
  }
  EXPECT_GT(crossings, 40);
}

// "horizontal-speed" moves the picture left by that many pixels each frame.
TEST(VideoTestSrc, HorizontalSpeedScrollsLeft) {
  std::vector<Frame> frames =
      run_frames("videotestsrc num-buffers=2 horizontal-speed=10", PMF_VIDEO_FORMAT_AYUV, 320, 240);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(pixel_is(frames[0].caps.get(), frames[0].buffer.get(), 40, 80, kWhite75));
  EXPECT_TRUE(pixel_is(frames[0].caps.get(), frames[0].buffer.get(), 50, 80, kYellow75));
  // Frame 1: the first bar is 10 pixels narrower, the last wraps round to the right edge.
  EXPECT_TRUE(pixel_is(frames[1].caps.get(), frames[1].buffer.get(), 40, 80, kYellow75));
  EXPECT_TRUE(pixel_is(frames[1].caps.get(), frames[1].buffer.get(), 315, 80, kWhite75));
}

// Timestamps and durations come from the frame rate (rounding down to the nanosecond),
// offsets count frames, and "timestamp-offset" moves every timestamp.
TEST(VideoTestSrc, TimestampsFollowTheFrameRate) {
  const std::pair<int, int> kRates[] = {{25, 1}, {30000, 1001}, {1, 3}};
  for (const auto &[fps_n, fps_d] : kRates) {
    SCOPED_TRACE(::testing::Message() << fps_n << "/" << fps_d);
    std::vector<Frame> frames = run_frames("videotestsrc num-buffers=4 timestamp-offset=1000",
                                           PMF_VIDEO_FORMAT_I420, 32, 24, fps_n, fps_d);
    ASSERT_EQ(frames.size(), 4u);
    for (guint64 n = 0; n < 4; ++n) {
      const PmfBuffer *buffer = frames[n].buffer.get();
      const guint64 start = pmf_util_uint64_scale(n, fps_d * PMF_SECOND, fps_n);
      const guint64 end = pmf_util_uint64_scale(n + 1, fps_d * PMF_SECOND, fps_n);
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), 1000 + start);
      EXPECT_EQ(PMF_BUFFER_DURATION(buffer), end - start);
      EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), n);
      EXPECT_EQ(PMF_BUFFER_OFFSET_END(buffer), n + 1);
    }
  }
}

// A frame rate of 0 is a still picture: one frame without a duration, then end of stream.
TEST(VideoTestSrc, StillPictureIsOneFrame) {
  std::vector<Frame> frames = run_frames("videotestsrc", PMF_VIDEO_FORMAT_I420, 32, 24, 0, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(frames[0].buffer.get()), 0u);
  EXPECT_FALSE(PMF_BUFFER_DURATION_IS_VALID(frames[0].buffer.get()));
}

// Left to choose, the source makes 320 x 240 at 30 frames a second in its first format.
TEST(VideoTestSrc, FixatesToItsDefaults) {
  CapturePipeline pipeline("videotestsrc num-buffers=1");
  ASSERT_EQ(pipeline.play_to_end(), "");
  auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 1u);
  const PmfCaps *caps = PMF_BUFFER_CAPS(buffers[0].get());
  PmfVideoFormat format;
  int width = 0, height = 0, fps_n = 0, fps_d = 0;
  ASSERT_TRUE(pmf_video_format_parse_caps(caps, &format, &width, &height));
  ASSERT_TRUE(pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d));
  EXPECT_EQ(format, PMF_VIDEO_FORMAT_I420);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(fps_n, 30);
  EXPECT_EQ(fps_d, 1);
  EXPECT_EQ(PMF_BUFFER_SIZE(buffers[0].get()), 320u * 240u * 3u / 2u);
}

// "num-buffers" ends the stream after that many frames.
TEST(VideoTestSrc, NumBuffersEndsTheStream) {
  CapturePipeline pipeline("videotestsrc num-buffers=5");
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(pipeline.buffers().size(), 5u);
}

// A live source does not preroll, and produces once playing.
TEST(VideoTestSrc, LiveSourceDoesNotPreroll) {
  CapturePipeline pipeline("videotestsrc is-live=true num-buffers=3");
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED),
            PMF_STATE_CHANGE_NO_PREROLL);
  EXPECT_TRUE(pipeline.buffers().empty());
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(pipeline.buffers().size(), 3u);
}

// A flushing seek in time starts at the frame showing at the seek position; the segment's
// stop ends the stream.
TEST(VideoTestSrc, SeeksInTime) {
  CapturePipeline pipeline("videotestsrc");
  ASSERT_TRUE(pipeline.preroll());
  ASSERT_TRUE(pipeline.seek(2 * PMF_SECOND, 2 * PMF_SECOND + 100 * PMF_MSECOND));
  ASSERT_EQ(pipeline.play_to_end(), "");
  auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 3u);
  for (guint64 i = 0; i < buffers.size(); ++i) {
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffers[i].get()), 60 + i);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[i].get()),
              pmf_util_uint64_scale(60 + i, PMF_SECOND, 30));
  }
}

}  // namespace
}  // namespace pmf::videotestsrc::test
