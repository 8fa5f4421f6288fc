// The one-operation filters (cvsmooth, cvlaplace, cvsobel, cvequalizehist, cverode, cvdilate)
// in real pipelines: each frame comes out exactly as the library's own call makes it from the
// same frame (an odd width, so that rows are padded), cvsmooth switches its mode with "type",
// rejected settings keep the old value, and settings the library cannot run end the stream
// with an error naming them.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/base/pmfbasetransform.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pmf::opencv::test {
namespace {

using pmf::test::CapturePipeline;

// Checks each filter by capturing the same generated frame twice, once straight from the source
// and once behind the element, then applying the matching library call to the plain frame and
// comparing the two results. The case table pairs a pipeline fragment with that call, so a row is
// right only if its caps, matrix types and arguments describe the same operation. The remaining
// tests work on the elements' properties: which transform mode a smoothing type selects, which
// single values are refused, and which combinations fail only once a stream runs.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

constexpr const char *kGray8 = "video/x-raw-gray,bpp=8,depth=8";
// Endianness 1234 means little-endian samples, which image_of reads as native 16-bit values
// through CV_16UC1.
constexpr const char *kGray16 = "video/x-raw-gray,bpp=16,depth=16,endianness=1234";
// Read as a big-endian 24-bit number, these masks put red in the first byte of a pixel, then
// green, then blue.
constexpr const char *kRgb =
    "video/x-raw-rgb,bpp=24,depth=24,endianness=4321,"
    "red_mask=(int)0x00ff0000,green_mask=(int)0x0000ff00,"
    "blue_mask=(int)0x000000ff";

// Rounds the row length up to a multiple of 4 bytes. At width 37, a gray row of 37 bytes takes 40,
// a 16-bit row of 74 takes 76 and an RGB row of 111 takes 112.
std::size_t stride_of(int type) {
  return (static_cast<std::size_t>(kWidth) * CV_ELEM_SIZE(type) + 3) & ~std::size_t{3};
}

// A dense copy of the frame in |buffer|.
cv::Mat image_of(PmfBuffer *buffer, int type) {
  EXPECT_GE(PMF_BUFFER_SIZE(buffer), stride_of(type) * kHeight);
  // The inner matrix only borrows the buffer's memory; clone() gives the result its own pixels and
  // leaves the row padding behind.
  return cv::Mat(kHeight, kWidth, type, PMF_BUFFER_DATA(buffer), stride_of(type)).clone();
}

std::string source(const char *caps) {
  return std::string("videotestsrc pattern=zone-plate num-buffers=1 ! ") + caps +
         ",width=" + std::to_string(kWidth) + ",height=" + std::to_string(kHeight);
}

// One row of the table. The type in_type must match the pixel layout in caps, because the raw
// bytes are interpreted through it.
struct FilterCase {
  const char *name;
  const char *caps;
  int in_type;
  const char *element;
  int out_type;
  std::function<void(const cv::Mat &, cv::Mat &)> direct;
};

class OpencvFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(OpencvFilterTest, MatchesTheLibraryCallBitForBit) {
  const FilterCase &c = GetParam();
  CapturePipeline plain(source(c.caps));
  ASSERT_EQ(plain.play_to_end(), "");
  // The source is built anew here, so the comparison relies on both pipelines generating the same
  // first frame.
  CapturePipeline filtered(source(c.caps) + " ! " + c.element);
  ASSERT_EQ(filtered.play_to_end(), "");
  const auto in = plain.buffers();
  const auto out = filtered.buffers();
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(out.size(), 1u);
  const cv::Mat input = image_of(in[0].get(), c.in_type);
  cv::Mat expected;
  c.direct(input, expected);
  // The norm below needs two matrices of the same type, so a wrong table row stops here.
  ASSERT_EQ(expected.type(), c.out_type);
  const cv::Mat got = image_of(out[0].get(), c.out_type);
  // NORM_INF is the largest absolute difference of any sample, so 0 means that all samples agree.
  EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0);
  // Something happened to the frame.
  if (c.in_type == c.out_type) {
    // Rejects an element that merely passes frames through. Cases whose output type differs are
    // left out, since their matrices cannot be compared directly.
    EXPECT_NE(cv::norm(got, input, cv::NORM_INF), 0);
  }
}

// The conversion saturates: a response of -5 becomes 0, while 300 stays 300.
void signed_to_unsigned(const cv::Mat &s, cv::Mat &out) {
  s.convertTo(out, CV_16U, 1.0, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, OpencvFilterTest,
    ::testing::Values(
        FilterCase{"SmoothGaussianRgb", kRgb, CV_8UC3, "cvsmooth", CV_8UC3,
                   [](const cv::Mat &in, cv::Mat &out) {
                     // A sigma of 0 makes the library derive it from the kernel size. The element
                     // has no settings here, so this row also pins its defaults.
                     cv::GaussianBlur(in, out, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
                   }},
        FilterCase{"SmoothBlurGray", kGray8, CV_8UC1, "cvsmooth type=blur param1=5 param2=3",
                   CV_8UC1,
                   [](const cv::Mat &in, cv::Mat &out) {
                     // Normalising divides each sum by 5 * 3 = 15. The unequal sides would expose
                     // swapped width and height.
                     cv::boxFilter(in, out, -1, cv::Size(5, 3), cv::Point(-1, -1), true,
                                   cv::BORDER_REPLICATE);
                   }},
        FilterCase{"SmoothGaussianSigmas", kGray8, CV_8UC1,
                   "cvsmooth param1=7 param3=2.5 param4=1.0", CV_8UC1,
                   [](const cv::Mat &in, cv::Mat &out) {
                     // With param2 left unset, the kernel height follows param1, giving 7 x 7; the
                     // two sigmas are horizontal and vertical.
                     cv::GaussianBlur(in, out, cv::Size(7, 7), 2.5, 1.0, cv::BORDER_REPLICATE);
                   }},
        FilterCase{"SmoothMedianRgb", kRgb, CV_8UC3, "cvsmooth type=median param1=5", CV_8UC3,
                   [](const cv::Mat &in, cv::Mat &out) { cv::medianBlur(in, out, 5); }},
        FilterCase{"SmoothBilateral", kRgb, CV_8UC3,
                   "cvsmooth type=bilateral param1=5 param3=30 param4=5", CV_8UC3,
                   [](const cv::Mat &in, cv::Mat &out) {
                     cv::bilateralFilter(in, out, 5, 30, 5, cv::BORDER_REPLICATE);
                   }},
        FilterCase{"Laplace", kGray8, CV_8UC1, "cvlaplace aperture-size=5", CV_16UC1,
                   [](const cv::Mat &in, cv::Mat &out) {
                     cv::Mat s;
                     // Second derivatives take both signs, so they are computed in signed 16 bits
                     // before the negative ones are clamped.
                     cv::Laplacian(in, s, CV_16S, 5, 1, 0, cv::BORDER_REPLICATE);
                     signed_to_unsigned(s, out);
                   }},
        FilterCase{"Sobel", kGray8, CV_8UC1, "cvsobel x-order=1 y-order=1 aperture-size=3",
                   CV_16UC1,
                   [](const cv::Mat &in, cv::Mat &out) {
                     cv::Mat s;
                     cv::Sobel(in, s, CV_16S, 1, 1, 3, 1, 0, cv::BORDER_REPLICATE);
                     signed_to_unsigned(s, out);
                   }},
        FilterCase{"EqualizeHist", kGray8, CV_8UC1, "cvequalizehist", CV_8UC1,
                   [](const cv::Mat &in, cv::Mat &out) { cv::equalizeHist(in, out); }},
        FilterCase{"ErodeRgb", kRgb, CV_8UC3, "cverode iterations=3", CV_8UC3,
                   [](const cv::Mat &in, cv::Mat &out) {
                     // An empty kernel means a 3 x 3 rectangle, so three iterations take the
                     // minimum over a 7 x 7 neighbourhood.
                     cv::erode(in, out, cv::Mat(), cv::Point(-1, -1), 3, cv::BORDER_REPLICATE);
                   }},
        FilterCase{"ErodeGray16", kGray16, CV_16UC1, "cverode", CV_16UC1,
                   [](const cv::Mat &in, cv::Mat &out) {
                     cv::erode(in, out, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
                   }},
        FilterCase{"DilateGray", kGray8, CV_8UC1, "cvdilate iterations=2", CV_8UC1,
                   [](const cv::Mat &in, cv::Mat &out) {
                     cv::dilate(in, out, cv::Mat(), cv::Point(-1, -1), 2, cv::BORDER_REPLICATE);
                   }}),
    pmf::test::CaseName());

TEST(CvSmooth, TypeSwitchesBetweenInPlaceAndCopying) {
  ObjectRef<PmfElement> smooth(kAdopt, pmf_element_factory_make("cvsmooth", nullptr));
  ASSERT_TRUE(smooth);
  pmf_object_ref_sink(smooth.get());
  auto *trans = PMF_BASE_TRANSFORM(smooth.get());
  // A fresh element copies although it smooths with a Gaussian; setting "gaussian" explicitly in
  // the last step below turns in-place mode on.
  EXPECT_FALSE(pmf_base_transform_is_in_place(trans));
  const struct {
    const char *type;
    bool in_place;
  } steps[] = {{"median", false}, {"blur", true}, {"bilateral", false}, {"gaussian", true}};
  for (const auto &s : steps) {
    pmf_util_set_object_arg(G_OBJECT(smooth.get()), "type", s.type);
    EXPECT_EQ(pmf_base_transform_is_in_place(trans), s.in_place) << s.type;
  }
}

TEST(CvSmooth, ABlurSetWhileStreamingWorksInPlaceUntilTheNextCaps) {
  CapturePipeline p(source(kGray8) + " ! cvsmooth name=f type=median");
  ASSERT_TRUE(p.preroll());
  auto *trans = PMF_BASE_TRANSFORM(p.element("f"));
  // Caps apply the element's own mode: copying.
  EXPECT_FALSE(pmf_base_transform_is_in_place(trans));
  // Set after preroll, when caps have already been applied; the mode changes at once, without new
  // caps.
  pmf_util_set_object_arg(G_OBJECT(p.element("f")), "type", "blur");
  EXPECT_TRUE(pmf_base_transform_is_in_place(trans));
}

// The field kept is what the property reads back afterwards: the default for a refused value (4
// gives 3), the value itself for an accepted one (5 gives 5).
struct RefusalCase {
  const char *name;
  const char *factory;
  const char *property;
  int value;
  int kept;
};

class OpencvSetterTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OpencvSetterTest, KeepsTheOldValueOfARefusedSetting) {
  const RefusalCase &c = GetParam();
  ObjectRef<PmfElement> element(kAdopt, pmf_element_factory_make(c.factory, nullptr));
  ASSERT_TRUE(element);
  pmf_object_ref_sink(element.get());
  g_object_set(element.get(), c.property, c.value, nullptr);
  int got = 0;
  g_object_get(element.get(), c.property, &got, nullptr);
  EXPECT_EQ(got, c.kept);
}

// Accepted values stand beside the refused ones, so a setter that ignored everything would fail
// too.
INSTANTIATE_TEST_SUITE_P(
    Settings, OpencvSetterTest,
    ::testing::Values(RefusalCase{"SmoothEvenParam1", "cvsmooth", "param1", 4, 3},
                      RefusalCase{"SmoothOddParam1", "cvsmooth", "param1", 5, 5},
                      RefusalCase{"SmoothEvenParam2", "cvsmooth", "param2", 4, 0},
                      RefusalCase{"SmoothOddParam2", "cvsmooth", "param2", 5, 5},
                      RefusalCase{"LaplaceEvenAperture", "cvlaplace", "aperture-size", 4, 3},
                      RefusalCase{"LaplaceOddAperture", "cvlaplace", "aperture-size", 7, 7},
                      RefusalCase{"SobelEvenAperture", "cvsobel", "aperture-size", 6, 3},
                      RefusalCase{"SobelNegativeXOrder", "cvsobel", "x-order", -1, 1},
                      RefusalCase{"SobelNegativeYOrder", "cvsobel", "y-order", -1, 0},
                      RefusalCase{"SobelYOrder", "cvsobel", "y-order", 2, 2}),
    pmf::test::CaseName());

// Each value passes its setter, but the combination cannot run: a Sobel derivative needs a total
// order above 0, and an order of 3 does not fit an aperture of 3. The expected text also names
// settings left at their defaults.
TEST(OpencvFilters, SettingsTheLibraryCannotRunEndTheStreamWithAnError) {
  const struct {
    const char *element;
    const char *named;
  } cases[] = {{"cvsobel x-order=0 y-order=0", "x-order 0, y-order 0, aperture-size 3"},
               {"cvsobel x-order=3 aperture-size=3", "x-order 3, y-order 0, aperture-size 3"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.element);
    CapturePipeline p(source(kGray8) + " ! " + c.element);
    const std::string error = p.play_to_end();
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace pmf::opencv::test
