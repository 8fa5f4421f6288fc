// The ffmpegcolorspace element through the module of the build tree: its registration and
// pads, and frames of videotestsrc converted by it beside the same frames converted by
// libswscale: byte for byte for repacks (the same samples in another layout), within 30 dB
// PSNR for conversions between colour spaces and chroma subsamplings.

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "tests/libs/pmf/colorspace/swscale_frame.h"
#include "tests/support/pmf_test_capture.h"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace pmf::ffmpegcolorspace::test {
namespace {

using pmf::colorspace::test::AvFrame;
using pmf::colorspace::test::kMappings;
using pmf::colorspace::test::Mapping;
using pmf::test::CapturePipeline;

// Looks the format up by linear search. A format missing from the table records a non-fatal
// failure and yields the first entry, so callers still get a valid reference while the test is
// already marked as failed.
const Mapping &mapping(PmfVideoFormat format) {
  for (const Mapping &m : kMappings) {
    if (m.format == format)
      return m;
  }
  ADD_FAILURE() << "no libswscale mapping for format " << format;
  return kMappings[0];
}

// The frame rate (30/1) and the pixel aspect ratio (1/1) are fixed, so the caps on the two sides
// of the converter can differ only in format and size. The text is copied into a std::string
// before the caps and the C string are released.
std::string caps_string(PmfVideoFormat format, int width, int height) {
  CapsRef caps(kAdopt, pmf_video_format_new_caps(format, width, height, 30, 1, 1, 1));
  GCharPtr text(pmf_caps_to_string(caps.get()));
  return text.get();
}

// One frame of videotestsrc's |pattern| in |format|, through ffmpegcolorspace into |to| when
// given.
std::vector<std::uint8_t> frame(PmfVideoFormat format, int width, int height,
                                PmfVideoFormat to = PMF_VIDEO_FORMAT_UNKNOWN,
                                const char *pattern = "smpte") {
  std::string description = std::string("videotestsrc num-buffers=1 pattern=") + pattern +
                            " ! capsfilter caps=\"" + caps_string(format, width, height) + "\"";
  // Without a target format the pipeline ends at the source's own caps. That is how the tests get
  // the unconverted input.
  if (to != PMF_VIDEO_FORMAT_UNKNOWN)
    description +=
        " ! ffmpegcolorspace ! capsfilter caps=\"" + caps_string(to, width, height) + "\"";
  CapturePipeline pipeline(description);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void and
  // this one returns the bytes.
  EXPECT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  if (buffers.size() != 1) {
    ADD_FAILURE() << "no frame from " << description;
    return {};
  }
  // The pointer is borrowed from the buffers vector, so the bytes are copied out while that vector
  // still holds its reference.
  PmfBuffer *buffer = buffers[0].get();
  return std::vector<std::uint8_t>(PMF_BUFFER_DATA(buffer),
                                   PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
}

// |input| of |from| converted into |to| by libswscale. Our converter averages chroma where it
// reduces it from RGB and repeats it where it widens it: libswscale filters bilinearly from
// RGB sources and samples the nearest chroma otherwise.
std::vector<std::uint8_t> libswscale_frame(PmfVideoFormat from, PmfVideoFormat to, int width,
                                           int height, const std::vector<std::uint8_t> &input) {
  const Mapping &src_mapping = mapping(from);
  const Mapping &dest_mapping = mapping(to);
  AvFrame src(src_mapping, width, height);
  src.set_frame(input);
  AvFrame dest(dest_mapping, width, height);
  pmf::colorspace::test::sws_convert(dest_mapping, dest, src_mapping, src, width, height,
                                     pmf_video_format_is_rgb(from) ? SWS_BILINEAR : SWS_POINT);
  return dest.frame();
}

// The samples of |frame| of |format|, component by component, row by row: without the padding at
// the ends of rows, which neither converter writes.
std::vector<std::uint8_t> samples(PmfVideoFormat format, int width, int height,
                                  const std::vector<std::uint8_t> &frame) {
  std::vector<std::uint8_t> out;
  // Four is the largest number of components looked for; a depth of 0 is taken to mean that the
  // format lacks the component. Both sides of a comparison pass the same format here, so their
  // sample lists line up one to one.
  for (int c = 0; c < 4; ++c) {
    const int depth = pmf_video_format_get_component_depth(format, c);
    if (depth == 0)
      continue;
    // Rounds the depth up to whole bytes: 8 bits take 1 byte and 16 bits take 2. Both bytes of a
    // 16-bit sample are kept in memory order, so a missing byte swap would show.
    const int bytes = (depth + 7) / 8;
    const int offset = pmf_video_format_get_component_offset(format, c, width, height);
    const int stride = pmf_video_format_get_row_stride(format, c, width);
    const int step = pmf_video_format_get_pixel_stride(format, c);
    for (int row = 0; row < pmf_video_format_get_component_height(format, c, height); ++row) {
      for (int i = 0; i < pmf_video_format_get_component_width(format, c, width); ++i) {
        // With an offset of 1, a stride of 116 and a step of 3, sample 2 of row 1 starts at 1 +
        // 116 + 6 = 123. Nothing checks this against the size of the frame, so the caller must
        // pass a frame that is complete for the format and size.
        const std::size_t at = static_cast<std::size_t>(offset + row * stride + i * step);
        out.insert(out.end(), frame.begin() + at, frame.begin() + at + bytes);
      }
    }
  }
  return out;
}

// Peak signal-to-noise ratio in dB, for 8-bit samples with a peak of 255. A uniform error of 8
// gives 10 * log10(65025 / 64), about 30.07 dB, and an error of 9 gives about 29.05 dB, so the
// limit of 30 dB lies between the two. The loop runs over the length of a, so b must be at least
// as long.
double psnr(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b) {
  double sum = 0;
  for (std::size_t k = 0; k < a.size(); ++k)
    sum += (double(a[k]) - b[k]) * (double(a[k]) - b[k]);
  // Identical inputs have no error to divide by. Infinity passes any lower limit.
  if (sum == 0)
    return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

TEST(FFMpegColorspace, IsRegisteredWithAlwaysSinkAndSrcPads) {
  ObjectRef<PmfElement> csp(kAdopt, pmf_element_factory_make("ffmpegcolorspace", nullptr));
  // Fatal, as the lines below dereference the element.
  ASSERT_TRUE(csp);
  EXPECT_STREQ(PMF_ELEMENT_GET_CLASS(csp.get())->details.longname, "FFMPEG Colorspace converter");
  for (const char *name : {"sink", "src"}) {
    ObjectRef<PmfPad> pad(kAdopt, pmf_element_get_static_pad(csp.get(), name));
    ASSERT_TRUE(pad) << name;
    EXPECT_EQ(PMF_PAD_TEMPLATE_PRESENCE(PMF_PAD_PAD_TEMPLATE(pad.get())), PMF_PAD_ALWAYS);
  }
}

struct Pair {
  const char *name;
  PmfVideoFormat from;
  PmfVideoFormat to;
  bool repack;  // the same samples in another layout: byte for byte
};

class Against : public ::testing::TestWithParam<Pair> {};

TEST_P(Against, LibswscaleOnTheSameFrame) {
  const Pair pair = GetParam();
  // The second size halves to 19x11 chroma samples, odd in both directions, while the first halves
  // to an even 32x24. Row ends and the last chroma row are therefore tried in both cases.
  for (auto [width, height] : {std::pair{64, 48}, std::pair{38, 22}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    // The source runs twice, once alone and once with the converter behind it. The comparison
    // relies on it drawing the same frame both times.
    const std::vector<std::uint8_t> input = frame(pair.from, width, height);
    const std::vector<std::uint8_t> ours = frame(pair.from, width, height, pair.to);
    // Must be fatal: samples() indexes the frame by offsets computed from the format and size, and
    // a short frame would be read past its end.
    ASSERT_EQ(ours.size(),
              static_cast<std::size_t>(pmf_video_format_get_size(pair.to, width, height)));
    const std::vector<std::uint8_t> theirs =
        samples(pair.to, width, height, libswscale_frame(pair.from, pair.to, width, height, input));
    const std::vector<std::uint8_t> ours_samples = samples(pair.to, width, height, ours);
    if (pair.repack) {
      EXPECT_EQ(ours_samples, theirs);
    } else {
      // The pairs that reach this branch all have 8-bit target formats, as the peak of 255 in
      // psnr() requires.
      const double db = psnr(ours_samples, theirs);
      std::cout << "PSNR against libswscale " << db << " dB\n";
      EXPECT_GE(db, 30.0);
    }
  }
}

// The name of each pair becomes part of a gtest test name, so it must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pairs, Against,
    ::testing::Values(Pair{"I420_to_YV12", PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YV12, true},
                      Pair{"RGB_to_BGR", PMF_VIDEO_FORMAT_RGB, PMF_VIDEO_FORMAT_BGR, true},
                      Pair{"ARGB_to_BGRA", PMF_VIDEO_FORMAT_ARGB, PMF_VIDEO_FORMAT_BGRA, true},
                      Pair{"YUY2_to_UYVY", PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_UYVY, true},
                      Pair{"Y42B_to_YUY2", PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_YUY2, true},
                      Pair{"GRAY8_to_GRAY16_BE", PMF_VIDEO_FORMAT_GRAY8, PMF_VIDEO_FORMAT_GRAY16_BE,
                           true},
                      Pair{"GRAY16_LE_to_GRAY16_BE", PMF_VIDEO_FORMAT_GRAY16_LE,
                           PMF_VIDEO_FORMAT_GRAY16_BE, true},
                      Pair{"I420_to_RGB", PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_RGB, false},
                      Pair{"YUY2_to_BGRx", PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_BGRx, false},
                      Pair{"RGB_to_I420", PMF_VIDEO_FORMAT_RGB, PMF_VIDEO_FORMAT_I420, false},
                      Pair{"I420_to_GRAY8", PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_GRAY8, false},
                      Pair{"RGBA_to_GRAY8", PMF_VIDEO_FORMAT_RGBA, PMF_VIDEO_FORMAT_GRAY8, false},
                      Pair{"GRAY8_to_Y444", PMF_VIDEO_FORMAT_GRAY8, PMF_VIDEO_FORMAT_Y444, false}),
    [](const ::testing::TestParamInfo<Pair> &param) { return std::string(param.param.name); });

// Equal caps pass frames through untouched; a size change is refused.
TEST(FFMpegColorspace, PassesEqualCapsThroughAndKeepsTheSize) {
  const std::vector<std::uint8_t> input = frame(PMF_VIDEO_FORMAT_NV12, 32, 16);
  // Whole frames are compared here, including any padding at the ends of rows, which the pairs
  // above leave out.
  EXPECT_EQ(frame(PMF_VIDEO_FORMAT_NV12, 32, 16, PMF_VIDEO_FORMAT_NV12), input);
  CapturePipeline pipeline("videotestsrc num-buffers=1 ! capsfilter caps=\"" +
                           caps_string(PMF_VIDEO_FORMAT_I420, 32, 16) +
                           "\" ! ffmpegcolorspace ! capsfilter caps=\"" +
                           caps_string(PMF_VIDEO_FORMAT_RGB, 16, 16) + "\"");
  // Both format and width differ between the two caps. I420 to RGB at an unchanged size is one of
  // the pairs above, so the refusal comes from the change of width from 32 to 16.
  EXPECT_NE(pipeline.play_to_end().find("not-negotiated"), std::string::npos);
}

}  // namespace
}  // namespace pmf::ffmpegcolorspace::test
