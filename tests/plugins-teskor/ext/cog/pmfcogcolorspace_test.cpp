// "cogcolorspace" as the module registers it: every pair of its YUV layouts and RGB orders on a
// testsrc2 picture, near ffmpeg's own conversion of the same picture (fast paths for even sizes,
// the virtual-frame chain for the rest and for odd sizes), alpha and filler bytes, the caps it
// offers, and every format at odd sizes in a real pipeline, read through the video library's
// layout.
#include <pmf/base/pmfbasetransform.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "tests/libs/pmf/base/element_harness.h"
#include "tests/plugins-teskor/ext/cog/cog_media.h"
#include "tests/plugins-teskor/ext/cog/cog_pipeline.h"

namespace pmf::cog::test {
namespace {

using pmf::test::ElementHarness;
using ElementRef = ObjectRef<PmfElement>;

struct Format {
  const char *name;
  PmfVideoFormat format;
  const char *ffmpeg;  // ffmpeg's pix_fmt, nullptr: made from yuv444p (AYUV)
  const char *caps;    // the fields after the structure name
  int alpha;           // byte index of alpha or filler in 4-byte RGB pixels, -1 otherwise
};

const Format kFormats[] = {
    {"I420", PMF_VIDEO_FORMAT_I420, "yuv420p", "video/x-raw-yuv, format=(fourcc)I420", -1},
    {"YV12", PMF_VIDEO_FORMAT_YV12, "yuv420p", "video/x-raw-yuv, format=(fourcc)YV12", -1},
    {"YUY2", PMF_VIDEO_FORMAT_YUY2, "yuyv422", "video/x-raw-yuv, format=(fourcc)YUY2", -1},
    {"UYVY", PMF_VIDEO_FORMAT_UYVY, "uyvy422", "video/x-raw-yuv, format=(fourcc)UYVY", -1},
    {"AYUV", PMF_VIDEO_FORMAT_AYUV, nullptr, "video/x-raw-yuv, format=(fourcc)AYUV", -1},
    {"Y42B", PMF_VIDEO_FORMAT_Y42B, "yuv422p", "video/x-raw-yuv, format=(fourcc)Y42B", -1},
    {"Y444", PMF_VIDEO_FORMAT_Y444, "yuv444p", "video/x-raw-yuv, format=(fourcc)Y444", -1},
    {"RGBx", PMF_VIDEO_FORMAT_RGBx, "rgb0",
     "video/x-raw-rgb, bpp=(int)32, depth=(int)24, endianness=(int)4321, red_mask=(int)0xFF000000, "
     "green_mask=(int)0x00FF0000, blue_mask=(int)0x0000FF00",
     3},
    {"BGRx", PMF_VIDEO_FORMAT_BGRx, "bgr0",
     "video/x-raw-rgb, bpp=(int)32, depth=(int)24, endianness=(int)4321, red_mask=(int)0x0000FF00, "
     "green_mask=(int)0x00FF0000, blue_mask=(int)0xFF000000",
     3},
    {"xRGB", PMF_VIDEO_FORMAT_xRGB, "0rgb",
     "video/x-raw-rgb, bpp=(int)32, depth=(int)24, endianness=(int)4321, red_mask=(int)0x00FF0000, "
     "green_mask=(int)0x0000FF00, blue_mask=(int)0x000000FF",
     0},
    {"xBGR", PMF_VIDEO_FORMAT_xBGR, "0bgr",
     "video/x-raw-rgb, bpp=(int)32, depth=(int)24, endianness=(int)4321, red_mask=(int)0x000000FF, "
     "green_mask=(int)0x0000FF00, blue_mask=(int)0x00FF0000",
     0},
    {"RGBA", PMF_VIDEO_FORMAT_RGBA, "rgba",
     "video/x-raw-rgb, bpp=(int)32, depth=(int)32, endianness=(int)4321, red_mask=(int)0xFF000000, "
     "green_mask=(int)0x00FF0000, blue_mask=(int)0x0000FF00, alpha_mask=(int)0x000000FF",
     3},
    {"BGRA", PMF_VIDEO_FORMAT_BGRA, "bgra",
     "video/x-raw-rgb, bpp=(int)32, depth=(int)32, endianness=(int)4321, red_mask=(int)0x0000FF00, "
     "green_mask=(int)0x00FF0000, blue_mask=(int)0xFF000000, alpha_mask=(int)0x000000FF",
     3},
    {"ARGB", PMF_VIDEO_FORMAT_ARGB, "argb",
     "video/x-raw-rgb, bpp=(int)32, depth=(int)32, endianness=(int)4321, red_mask=(int)0x00FF0000, "
     "green_mask=(int)0x0000FF00, blue_mask=(int)0x000000FF, alpha_mask=(int)0xFF000000",
     0},
    {"ABGR", PMF_VIDEO_FORMAT_ABGR, "abgr",
     "video/x-raw-rgb, bpp=(int)32, depth=(int)32, endianness=(int)4321, red_mask=(int)0x000000FF, "
     "green_mask=(int)0x0000FF00, blue_mask=(int)0x00FF0000, alpha_mask=(int)0xFF000000",
     0},
};

constexpr int kWidth = 160, kHeight = 120;

std::string caps_of(const Format &f, int w, int h) {
  return std::string(f.caps) + ", width=(int)" + std::to_string(w) + ", height=(int)" +
         std::to_string(h) + ", framerate=(fraction)25/1";
}

// testsrc2 in |f|'s layout at 160 x 120 (where ffmpeg's packed planes are the framework's).
std::string picture(const Format &f) {
  if (f.format == PMF_VIDEO_FORMAT_AYUV) {
    const std::string &p444 = testsrc2(kWidth, kHeight, "yuv444p");
    if (p444.empty())
      return {};
    std::string out(kWidth * kHeight * 4, '\0');
    const int n = kWidth * kHeight;
    for (int k = 0; k < n; k++) {
      out[4 * k] = '\xff';
      out[4 * k + 1] = p444[k];
      out[4 * k + 2] = p444[n + k];
      out[4 * k + 3] = p444[2 * n + k];
    }
    return out;
  }
  std::string p = testsrc2(kWidth, kHeight, f.ffmpeg);
  if (f.format == PMF_VIDEO_FORMAT_YV12 && !p.empty()) {
    // The same planes with the chroma ones swapped.
    const size_t n = kWidth * kHeight, c = n / 4;
    std::string swapped = p.substr(0, n) + p.substr(n + c, c) + p.substr(n, c);
    return swapped;
  }
  return p;
}

std::vector<guint8> convert(const std::string &in, const std::string &from_caps,
                            const std::string &to_caps, int quality = 5) {
  PmfElement *element = pmf_element_factory_make("cogcolorspace", nullptr);
  if (element == nullptr)
    return {};
  g_object_set(element, "quality", quality, NULL);
  ElementHarness harness(element, to_caps.c_str());
  harness.new_time_segment();
  CapsRef caps(kAdopt, pmf_caps_from_string(from_caps.c_str()));
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(in.size()));
  std::memcpy(PMF_BUFFER_DATA(buffer), in.data(), in.size());
  pmf_buffer_set_caps(buffer, caps.get());
  EXPECT_EQ(harness.push(buffer), PMF_FLOW_OK);
  auto buffers = harness.buffers();
  if (buffers.size() != 1)
    return {};
  return pmf::test::bytes_of(buffers[0].get());
}

// PSNR over the bytes of two pictures, skipping the alpha or filler bytes of RGB pixels.
double byte_psnr(const std::vector<guint8> &a, const std::string &b, int alpha) {
  double sum = 0;
  size_t count = 0;
  for (size_t k = 0; k < a.size() && k < b.size(); k++) {
    if (alpha >= 0 && static_cast<int>(k % 4) == alpha)
      continue;
    const double d = double(a[k]) - double(static_cast<guint8>(b[k]));
    sum += d * d;
    count++;
  }
  return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * count / sum);
}

// Every YUV pair, every YUV layout to and from three RGB orders (the others differ only in the
// byte order of the same stages), and two RGB reorderings.
bool worth_testing(const Format &from, const Format &to) {
  auto in = [](const Format &f, std::initializer_list<PmfVideoFormat> set) {
    return std::find(set.begin(), set.end(), f.format) != set.end();
  };
  const bool from_yuv = pmf_video_format_is_yuv(from.format);
  const bool to_yuv = pmf_video_format_is_yuv(to.format);
  if (from_yuv && to_yuv)
    return true;
  if (from_yuv)
    return in(to, {PMF_VIDEO_FORMAT_ARGB, PMF_VIDEO_FORMAT_BGRx, PMF_VIDEO_FORMAT_BGRA});
  if (to_yuv)
    return in(from, {PMF_VIDEO_FORMAT_ARGB, PMF_VIDEO_FORMAT_RGBx, PMF_VIDEO_FORMAT_BGRA});
  return (from.format == PMF_VIDEO_FORMAT_ARGB && to.format == PMF_VIDEO_FORMAT_BGRx) ||
         (from.format == PMF_VIDEO_FORMAT_RGBA && to.format == PMF_VIDEO_FORMAT_xBGR);
}

TEST(CogColorspaceFrames, PairsAreNearFfmpegsConversion) {
  std::vector<std::string> all;
  for (const Format &f : kFormats)
    if (f.ffmpeg != nullptr)
      all.push_back(f.ffmpeg);
  all.push_back("yuv444p");
  if (testsrc2(kWidth, kHeight, "yuv420p", all).empty())
    GTEST_SKIP() << "ffmpeg cannot make testsrc2 frames";
  for (const Format &from : kFormats) {
    const std::string in = picture(from);
    for (const Format &to : kFormats) {
      if (&from == &to || !worth_testing(from, to))
        continue;
      SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
      const std::string want = picture(to);
      const std::vector<guint8> out =
          convert(in, caps_of(from, kWidth, kHeight), caps_of(to, kWidth, kHeight));
      ASSERT_EQ(out.size(), want.size());
      // RGB <-> YUV goes through the 8-bit studio-range matrices and, from 4:2:x layouts, through
      // chroma up-sampling that ffmpeg's natively drawn RGB picture does not have.
      const bool same_family =
          pmf_video_format_is_yuv(from.format) == pmf_video_format_is_yuv(to.format);
      EXPECT_GT(byte_psnr(out, want, to.alpha), same_family ? 30 : 22);
      if (to.alpha >= 0) {
        // Alpha and filler bytes: 255 (AYUV's own alpha, itself 255, on the fast paths).
        for (size_t k = to.alpha; k < out.size(); k += 4) {
          ASSERT_EQ(out[k], 255) << k;
        }
      }
    }
  }
}

TEST(CogColorspaceFrames, OddSizesTakeTheChain) {
  // 7 x 5: I420 -> YUY2 and AYUV -> ARGB would take kernels; odd sizes are converted through
  // the chain and fill every output byte of the layout.
  const Format &i420 = kFormats[0], &yuy2 = kFormats[2];
  const int size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, 7, 5);
  std::string in(size, '\x80');
  for (int k = 0; k < 7 * 5; k++)
    in[pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 0, 7, 5) + (k / 7) * 8 +
       k % 7] = static_cast<char>(16 + k);
  const std::vector<guint8> out = convert(in, caps_of(i420, 7, 5), caps_of(yuy2, 7, 5));
  ASSERT_EQ(out.size(),
            static_cast<size_t>(pmf_video_format_get_size(PMF_VIDEO_FORMAT_YUY2, 7, 5)));
  // Line 1: luma 23 ... 29, the last macropixel repeating the last pixel.
  const guint8 *l1 = out.data() + 16;
  EXPECT_EQ(l1[0], 23);
  EXPECT_EQ(l1[1], 128);
  EXPECT_EQ(l1[12], 29);
  EXPECT_EQ(l1[14], 29);
}

TEST(CogColorspaceCaps, OtherSideOffersEveryFormatOfTheSameSize) {
  ElementRef csp(kAdopt, pmf_element_factory_make("cogcolorspace", nullptr));
  ASSERT_TRUE(csp);
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(csp.get());
  CapsRef in(kAdopt, pmf_caps_from_string(caps_of(kFormats[7], 64, 48).c_str()));
  CapsRef out(kAdopt, klass->transform_caps(PMF_BASE_TRANSFORM(csp.get()), PMF_PAD_SINK, in.get()));
  CapsRef want(kAdopt,
               pmf_caps_from_string(
                   "video/x-raw-yuv, width=(int)64, height=(int)48, framerate=(fraction)25/1;"
                   "video/x-raw-rgb, width=(int)64, height=(int)48, framerate=(fraction)25/1"));
  EXPECT_TRUE(pmf_caps_is_equal(out.get(), want.get())) << pmf::test::caps_text(out.get());
  ObjectRef<PmfElementFactory> factory(kAdopt, pmf_element_factory_find("cogcolorspace"));
  EXPECT_STREQ(pmf_element_factory_get_longname(factory.get()), "YCbCr/RGB format conversion");
  EXPECT_STREQ(pmf_element_factory_get_klass(factory.get()), "Filter/Converter/Video");
}

// Every format of the element at odd sizes, in and out of a pipeline: a red frame of the format
// becomes red Y444, and red I420 becomes a red frame of the format, every plane where the
// video library's buffers have it.
class CogColorspaceOddSizes : public ::testing::TestWithParam<Picture> {};

TEST_P(CogColorspaceOddSizes, EveryPlaneLiesWhereTheVideoLibraryPutsIt) {
  const Picture &p = GetParam();
  const Picture y444{"Y444", PMF_VIDEO_FORMAT_Y444, p.width, p.height};
  const Picture i420{"I420", PMF_VIDEO_FORMAT_I420, p.width, p.height};
  {
    SCOPED_TRACE("from the format");
    const auto out = run_solid("cogcolorspace", p, y444);
    ASSERT_TRUE(out);
    expect_solid_red(*out, y444, 4);
  }
  SCOPED_TRACE("into the format");
  const auto out = run_solid("cogcolorspace", i420, p);
  ASSERT_TRUE(out);
  expect_solid_red(*out, p, 4);
}

std::vector<Picture> odd_size_cases() {
  std::vector<std::pair<const char *, PmfVideoFormat>> formats = {{"v210", PMF_VIDEO_FORMAT_v210},
                                                                  {"v216", PMF_VIDEO_FORMAT_v216}};
  for (const Format &f : kFormats)
    formats.emplace_back(f.name, f.format);
  std::vector<Picture> cases;
  for (const auto &[name, format] : formats) {
    for (auto [w, h] :
         {std::pair{321, 241}, std::pair{320, 241}, std::pair{1, 1}, std::pair{17, 3}})
      cases.push_back({name, format, w, h});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, CogColorspaceOddSizes, ::testing::ValuesIn(odd_size_cases()),
                         [](const auto &param_info) { return picture_name(param_info.param); });

}  // namespace
}  // namespace pmf::cog::test
