// "colorspace" in real pipelines behind videotestsrc: every template format in and out,
// through a caps filter on each side; pairs whose size, rate or pixel aspect ratio differ
// fail to negotiate.

#include "tests/plugins-teskor/pmf/colorspace/csp_caps.h"
#include "tests/plugins-vellam/pmf/videotestsrc/frame_reader.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/base/pmfbasetransform.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pmf::colorspace::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::videotestsrc::test::FormatName;
using pmf::videotestsrc::test::kFormats;
using pmf::videotestsrc::test::Pixel;
using pmf::videotestsrc::test::read_pixel;

// Every format of the element's templates: all but UYVP.
std::vector<FormatName> template_formats() {
  std::vector<FormatName> formats;
  for (const FormatName &f : kFormats) {
    if (f.format != PMF_VIDEO_FORMAT_UYVP)
      formats.push_back(f);
  }
  return formats;
}

constexpr int kWidth = 64;
constexpr int kHeight = 48;

std::string caps_string(PmfVideoFormat format, int width = kWidth, int fps_n = 30, int par_n = 1) {
  CapsRef caps = video_caps(format, width, kHeight, fps_n, par_n);
  GCharPtr text(pmf_caps_to_string(caps.get()));
  return text.get();
}

// videotestsrc's red in |format|, as read_pixel reads it.
Pixel red_in(PmfVideoFormat format) {
  const int alpha = pmf_video_format_has_alpha(format) ? 255 : -1;
  if (format == PMF_VIDEO_FORMAT_RGB8_PALETTED)
    return {255, 0, 0, 255};
  if (pmf_video_format_is_yuv(format))
    return pmf_video_format_is_gray(format) ? Pixel{81, -1, -1, -1} : Pixel{81, 90, 240, alpha};
  // Full-range luma: 81 of the limited range.
  if (pmf_video_format_is_gray(format))
    return {76, -1, -1, -1};
  return {255, 0, 0, alpha};
}

// Pixel (|x|, |y|) of |frame|, |size| bytes. The samples of the 16-bit formats (Y16, v216,
// ARGB64, AYUV64, GRAY16) are words whose high byte is the 8-bit level, little-endian but
// for GRAY16_BE: read_pixel reads them from a copy whose low bytes repeat the high ones.
Pixel pixel_at(const PmfCaps *caps, const guint8 *frame, gsize size, int x, int y) {
  static_assert(G_BYTE_ORDER == G_LITTLE_ENDIAN, "16-bit samples are little-endian words");
  if (pmf_video_format_get_component_depth(format_of(caps), 0) != 16)
    return read_pixel(caps, frame, x, y);
  std::vector<guint8> levels(frame, frame + size);
  const bool big_endian = format_of(caps) == PMF_VIDEO_FORMAT_GRAY16_BE;
  for (gsize k = 0; k + 1 < size; k += 2)
    levels[big_endian ? k + 1 : k] = levels[big_endian ? k : k + 1];
  return read_pixel(caps, levels.data(), x, y);
}

// What one conversion may add to a component: the matrices round, 5- and 6-bit fields drop
// the low bits.
int tolerance(PmfVideoFormat a, PmfVideoFormat b) {
  if (pmf_video_format_get_component_depth(a, 0) < 8 ||
      pmf_video_format_get_component_depth(b, 0) < 8)
    return 8;
  return 2;
}

// Runs red frames of |from| through colorspace into |to|: the frames, or the error.
struct Outcome {
  std::string error;
  std::vector<MiniObjectRef<PmfBuffer>> frames;
};

Outcome convert_red(PmfVideoFormat from, PmfVideoFormat to) {
  CapturePipeline pipeline("videotestsrc num-buffers=2 pattern=red ! capsfilter caps=\"" +
                           caps_string(from) + "\" ! colorspace ! capsfilter caps=\"" +
                           caps_string(to) + "\"");
  Outcome run;
  run.error = pipeline.play_to_end();
  run.frames = pipeline.buffers();
  return run;
}

void expect_red(const Outcome &run, PmfVideoFormat from, PmfVideoFormat to) {
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(run.frames.size(), 2u);
  PmfBuffer *frame = run.frames[1].get();
  PmfCaps *caps = PMF_BUFFER_CAPS(frame);
  ASSERT_EQ(format_of(caps), to);
  ASSERT_EQ(PMF_BUFFER_SIZE(frame),
            static_cast<guint>(pmf_video_format_get_size(to, kWidth, kHeight)));
  Pixel want = red_in(to);
  if (pmf_video_format_is_gray(from) && !pmf_video_format_is_gray(to)) {
    // A luma-only source has no hue: every colour component comes out alike.
    Pixel got = pixel_at(caps, PMF_BUFFER_DATA(frame), PMF_BUFFER_SIZE(frame), 10, 10);
    EXPECT_NEAR(got[0], got[1], 1);
    EXPECT_NEAR(got[1], got[2], 1);
    return;
  }
  for (auto [x, y] : {std::pair{10, 10}, std::pair{kWidth - 2, kHeight - 1}}) {
    Pixel got = pixel_at(caps, PMF_BUFFER_DATA(frame), PMF_BUFFER_SIZE(frame), x, y);
    for (int c = 0; c < 4; ++c) {
      EXPECT_LE(std::abs(got[c] - want[c]), tolerance(from, to))
          << "component " << c << " of (" << x << ", " << y << ")";
    }
  }
}

void expect_refused(const Outcome &run) {
  EXPECT_NE(run.error.find("not-negotiated"), std::string::npos) << run.error;
  EXPECT_TRUE(run.frames.empty());
}

// Red frames of |from| become red frames of |to| when the converter writes them (or the
// formats are equal and the frames pass through); otherwise negotiation fails.
void expect_converted_or_refused(PmfVideoFormat from, PmfVideoFormat to) {
  Outcome run = convert_red(from, to);
  if (from == to || converter_writes(to, from, kWidth, kHeight))
    expect_red(run, from, to);
  else
    expect_refused(run);
}

class FromI420 : public ::testing::TestWithParam<FormatName> {};

TEST_P(FromI420, ConvertsOrRefusesClearly) {
  expect_converted_or_refused(PMF_VIDEO_FORMAT_I420, GetParam().format);
}

class ToXrgb : public ::testing::TestWithParam<FormatName> {};

TEST_P(ToXrgb, ConvertsOrRefusesClearly) {
  expect_converted_or_refused(GetParam().format, PMF_VIDEO_FORMAT_xRGB);
}

auto format_case_name = [](const auto &param) { return std::string(param.param.name); };
INSTANTIATE_TEST_SUITE_P(Colorspace, FromI420, ::testing::ValuesIn(template_formats()),
                         format_case_name);
INSTANTIATE_TEST_SUITE_P(Colorspace, ToXrgb, ::testing::ValuesIn(template_formats()),
                         format_case_name);

// The deep-colour template formats convert both ways, so the two suites above run frames
// through them instead of expecting a refusal.
TEST(DeepFormats, ConvertBothWays) {
  for (PmfVideoFormat format :
       {PMF_VIDEO_FORMAT_v210, PMF_VIDEO_FORMAT_v216, PMF_VIDEO_FORMAT_AYUV64,
        PMF_VIDEO_FORMAT_ARGB64, PMF_VIDEO_FORMAT_r210}) {
    EXPECT_TRUE(converter_writes(format, PMF_VIDEO_FORMAT_I420, kWidth, kHeight)) << format;
    EXPECT_TRUE(converter_writes(PMF_VIDEO_FORMAT_xRGB, format, kWidth, kHeight)) << format;
  }
}

// Each template format through the element with the same caps on both sides: the frames
// pass untouched, even for the formats the converter cannot write.
class Unchanged : public ::testing::TestWithParam<FormatName> {};

TEST_P(Unchanged, FormatsPassThrough) {
  const std::string caps = caps_string(GetParam().format);
  CapturePipeline pipeline("videotestsrc num-buffers=2 pattern=smpte ! capsfilter caps=\"" + caps +
                           "\" ! colorspace name=csp ! capsfilter caps=\"" + caps + "\"");
  EXPECT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(pipeline.buffers().size(), 2u);
  PmfElement *csp = pmf_bin_get_by_name(PMF_BIN(pipeline.pipeline()), "csp");
  ASSERT_TRUE(csp);
  EXPECT_TRUE(pmf_base_transform_is_passthrough(PMF_BASE_TRANSFORM(csp)));
  pmf_object_unref(csp);
}

INSTANTIATE_TEST_SUITE_P(Colorspace, Unchanged, ::testing::ValuesIn(template_formats()),
                         format_case_name);

struct MismatchCase {
  const char *name;
  std::string downstream;
};

class Mismatch : public ::testing::TestWithParam<MismatchCase> {};

// The element never changes size, rate or pixel aspect ratio: asking for another one fails
// negotiation with an error.
TEST_P(Mismatch, FailsNegotiation) {
  CapturePipeline pipeline("videotestsrc num-buffers=2 ! capsfilter caps=\"" +
                           caps_string(PMF_VIDEO_FORMAT_I420) +
                           "\" ! colorspace ! capsfilter caps=\"" + GetParam().downstream + "\"");
  const std::string error = pipeline.play_to_end();
  EXPECT_NE(error.find("not-negotiated"), std::string::npos) << error;
  EXPECT_TRUE(pipeline.buffers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Colorspace, Mismatch,
    ::testing::Values(MismatchCase{"size", caps_string(PMF_VIDEO_FORMAT_RGBx, kWidth / 2)},
                      MismatchCase{"framerate", caps_string(PMF_VIDEO_FORMAT_RGBx, kWidth, 15)},
                      MismatchCase{"pixel_aspect_ratio",
                                   caps_string(PMF_VIDEO_FORMAT_RGBx, kWidth, 30, 4)}),
    [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace pmf::colorspace::test
