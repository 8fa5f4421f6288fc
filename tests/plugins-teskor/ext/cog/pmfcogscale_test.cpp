// "cogscale" and "cogdownsample" as the module registers them: class details, caps transforms
// and fixation, navigation events, and testsrc2 frames scaled between test pads, compared with
// the integer filters computed here (2:1 stages) or with libswscale's bilinear output, and
// every format between odd sizes in a real pipeline, read through the video library's layout.
#include <pmf/base/pmfbasetransform.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>

#include "tests/libs/pmf/base/element_harness.h"
#include "tests/plugins-teskor/ext/cog/cog_media.h"
#include "tests/plugins-teskor/ext/cog/cog_pipeline.h"

namespace pmf::cog::test {
namespace {

using pmf::test::ElementHarness;
using ElementRef = ObjectRef<PmfElement>;

// The extra text is appended as it is, so it has to bring its own leading comma.
std::string i420_caps(int w, int h, const char *extra = "") {
  return "video/x-raw-yuv, format=(fourcc)I420, width=(int)" + std::to_string(w) +
         ", height=(int)" + std::to_string(h) + ", framerate=(fraction)1/1" + extra;
}

// Runs one I420 frame through |factory| into |out_caps|; the output bytes, empty on failure.
std::vector<guint8> run_frame(const char *factory, const std::string &in, int w, int h,
                              const std::string &out_caps, int quality = -1) {
  // The test is a single push: the harness offers out_caps downstream, the input caps travel on
  // the buffer, and the element has to negotiate between them.
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  if (element == nullptr)
    return {};
  // The default of -1 leaves the property untouched, so the element runs at its own default
  // quality.
  if (quality >= 0)
    g_object_set(element, "quality", quality, NULL);
  ElementHarness harness(element, out_caps.c_str());
  harness.new_time_segment();
  CapsRef caps(kAdopt, pmf_caps_from_string(i420_caps(w, h).c_str()));
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(in.size()));
  std::memcpy(PMF_BUFFER_DATA(buffer), in.data(), in.size());
  pmf_buffer_set_caps(buffer, caps.get());
  EXPECT_EQ(harness.push(buffer), PMF_FLOW_OK);
  auto buffers = harness.buffers();
  // One frame in must give exactly one frame out; any other count returns an empty vector, which
  // fails the callers' size checks.
  if (buffers.size() != 1)
    return {};
  return pmf::test::bytes_of(buffers[0].get());
}

// The module registers its six factories with rank 0 and their element details.
TEST(CogModule, RegistersSixFactories) {
  const char *names[][2] = {{"cogdownsample", "Scale down video by factor of 2"},
                            {"cogcolorspace", "YCbCr/RGB format conversion"},
                            {"cogscale", "Video scaler"},
                            {"cogcolorconvert", "Convert colorspace"},
                            {"coglogoinsert", "Overlay image onto video"},
                            {"cogmse", "Calculate MSE"}};
  for (const auto &name : names) {
    ObjectRef<PmfElementFactory> factory(kAdopt, pmf_element_factory_find(name[0]));
    ASSERT_TRUE(factory) << name[0];
    EXPECT_STREQ(pmf_element_factory_get_longname(factory.get()), name[1]);
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory.get())), 0u);
    // Creating an instance as well shows that the type behind each factory can be built, not just
    // that its details are registered.
    ElementRef element(kAdopt, pmf_element_factory_create(factory.get(), nullptr));
    EXPECT_TRUE(element) << name[0];
  }
}

TEST(CogScaleClass, DetailsAndQuality) {
  ObjectRef<PmfElementFactory> factory(kAdopt, pmf_element_factory_find("cogscale"));
  ASSERT_TRUE(factory);
  EXPECT_STREQ(pmf_element_factory_get_longname(factory.get()), "Video scaler");
  EXPECT_STREQ(pmf_element_factory_get_klass(factory.get()), "Filter/Effect/Video");
  EXPECT_STREQ(pmf_element_factory_get_description(factory.get()), "Resizes video");
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory.get())), 0u);
  ElementRef scale(kAdopt, pmf_element_factory_make("cogscale", nullptr));
  // Starts outside the expected value so that a failed read cannot pass as the default of 5.
  int quality = -1;
  g_object_get(scale.get(), "quality", &quality, NULL);
  EXPECT_EQ(quality, 5);
  // The spec belongs to the class and is not released here.
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(scale.get()), "quality");
  EXPECT_STREQ(g_param_spec_get_blurb(pspec), "Scaling Quality");

  ObjectRef<PmfElementFactory> down(kAdopt, pmf_element_factory_find("cogdownsample"));
  ASSERT_TRUE(down);
  EXPECT_STREQ(pmf_element_factory_get_longname(down.get()), "Scale down video by factor of 2");
}

// 640 x 360 -> 160 x 90 and 1920 x 1080 -> 480 x 270 use 2:1 stages only: horizontal
// (co-sited 1-2-1) and vertical (half-site 6-26-26-6) in turn, exactly.
TEST(CogScaleFrames, TwoToOneStagesAreExact) {
  struct Case {
    int w, h, tw, th;
  };
  for (const Case &c : {Case{640, 360, 160, 90}, Case{1920, 1080, 480, 270}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const std::string &in = testsrc2(c.w, c.h, "yuv420p");
    // Without ffmpeg there is no picture to compare, so the test is skipped instead of failing.
    if (in.empty())
      GTEST_SKIP() << "ffmpeg cannot make testsrc2 frames";
    const std::vector<guint8> out = run_frame("cogscale", in, c.w, c.h, i420_caps(c.tw, c.th));
    ASSERT_EQ(out.size(),
              static_cast<size_t>(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, c.tw, c.th)));
    std::vector<Plane> planes =
        i420_planes(reinterpret_cast<const std::uint8_t *>(in.data()), c.w, c.h);
    const std::vector<Plane> got = i420_frame_planes(out.data(), c.tw, c.th);
    // Tracks the luma height from stage to stage: 1080 becomes 540 and then 270.
    int fh = c.h;
    for (int step = 0; step < 2; step++) {
      fh /= 2;
      for (int k = 0; k < 3; k++) {
        // Each stage halves the width first and then the height. The rounding of both filters
        // makes the order matter for an exact comparison.
        planes[k] = reduce_horiz_cosite(planes[k]);
        // Chroma height is half the luma height of the stage, rounded up: for 360 lines luma goes
        // to 180 and 90, chroma to 90 and 45.
        planes[k] = reduce_vert_halfsite(planes[k], 4, k == 0 ? fh : (fh + 1) / 2);
      }
    }
    for (int k = 0; k < 3; k++) {
      // Whole planes are compared byte for byte, so a rounding difference of 1 in a single sample
      // fails.
      EXPECT_EQ(got[k].s, planes[k].s) << "plane " << k;
    }
  }
}

// Other sizes resample; their output stays near libswscale's bilinear scaling.
TEST(CogScaleFrames, ResampledSizesAreNearSwscaleBilinear) {
  const int w = 640, h = 360;
  const std::string &in = testsrc2(w, h, "yuv420p");
  if (in.empty())
    GTEST_SKIP() << "ffmpeg cannot make testsrc2 frames";
  struct Case {
    int tw, th, quality;
  };
  // The cases cover shrinking and enlarging at different quality values: 640 x 360 goes to 500 x
  // 300 at 5, to 800 x 448 at 10 and to 200 x 120 at 0.
  for (const Case &c : {Case{500, 300, 5}, Case{800, 448, 10}, Case{200, 120, 0}}) {
    SCOPED_TRACE(testing::Message() << c.tw << "x" << c.th << " q" << c.quality);
    const std::vector<guint8> out =
        run_frame("cogscale", in, w, h, i420_caps(c.tw, c.th), c.quality);
    ASSERT_FALSE(out.empty());
    SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, c.tw, c.th, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    // Sized like the element's output, which is at least as large as the tightly packed planes
    // that libswscale writes into it.
    std::vector<std::uint8_t> ref(out.size());
    const auto *src = reinterpret_cast<const std::uint8_t *>(in.data());
    // The input planes are packed: U starts at 640 * 360 = 230400 and V a quarter of that later,
    // at 288000.
    const std::uint8_t *src_planes[3] = {src, src + w * h, src + w * h + w * h / 4};
    const int src_strides[3] = {w, w / 2, w / 2};
    std::uint8_t *dst_planes[3] = {ref.data(), ref.data() + c.tw * c.th,
                                   ref.data() + c.tw * c.th + c.tw * c.th / 4};
    // The reference rows carry no padding, so for a width of 500 the chroma rows are 250 bytes
    // apart.
    const int dst_strides[3] = {c.tw, c.tw / 2, c.tw / 2};
    sws_scale(sws, src_planes, src_strides, 0, h, dst_planes, dst_strides);
    sws_freeContext(sws);
    // The two pictures need different readers: the element's output lies in the framework's buffer
    // layout, the reference in packed planes.
    const auto got = i420_frame_planes(out.data(), c.tw, c.th);
    const auto want = i420_planes(ref.data(), c.tw, c.th);
    // Quality 0 is held to a lower limit, 18 dB instead of 25, since its result is further from
    // bilinear filtering.
    EXPECT_GT(psnr(got[0], want[0]), c.quality == 0 ? 18 : 25);
    EXPECT_GT(psnr(got[1], want[1]), c.quality == 0 ? 18 : 25);
  }
}

TEST(CogDownsampleFrames, HalvesWithTheTwoReductions) {
  const int w = 640, h = 480;
  const std::string &in = testsrc2(w, h, "yuv420p");
  if (in.empty())
    GTEST_SKIP() << "ffmpeg cannot make testsrc2 frames";
  // With ANY downstream no size is imposed, so the 320 x 240 result comes from the element's own
  // caps transform.
  const std::vector<guint8> out = run_frame("cogdownsample", in, w, h, "ANY");
  ASSERT_EQ(out.size(),
            static_cast<size_t>(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, 320, 240)));
  const auto planes = i420_planes(reinterpret_cast<const std::uint8_t *>(in.data()), w, h);
  const auto got = i420_frame_planes(out.data(), 320, 240);
  for (int k = 0; k < 3; k++) {
    // The expected picture takes one horizontal and one vertical reduction. The vertical one is
    // called with 2 where the cogscale test passes 4, so the two elements are not interchangeable
    // here.
    const Plane want = reduce_vert_halfsite(reduce_horiz_cosite(planes[k]), 2, k == 0 ? 240 : 120);
    EXPECT_EQ(got[k].s, want.s) << k;
  }
}

TEST(CogDownsampleCaps, HalvesAndDoublesSizes) {
  ElementRef down(kAdopt, pmf_element_factory_make("cogdownsample", nullptr));
  // The caps function is called straight from the class, without pads or a running stream. It
  // returns a new reference, which the CapsRef adopts.
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(down.get());
  CapsRef sink(kAdopt,
               pmf_caps_from_string("video/x-raw-yuv, width=(int)[1, 2147483647], height=(int)5"));
  CapsRef halved(kAdopt,
                 klass->transform_caps(PMF_BASE_TRANSFORM(down.get()), PMF_PAD_SINK, sink.get()));
  // Halving rounds down but keeps the range's lower bound at 1: the maximum 2147483647 becomes
  // 1073741823 and a height of 5 becomes 2.
  CapsRef want(kAdopt,
               pmf_caps_from_string("video/x-raw-yuv, width=(int)[1, 1073741823], height=(int)2"));
  EXPECT_TRUE(pmf_caps_is_equal(halved.get(), want.get())) << pmf::test::caps_text(halved.get());
  CapsRef src(kAdopt,
              pmf_caps_from_string("video/x-raw-yuv, width=(int)100, height=(int)[1, 1073741824]"));
  CapsRef doubled(kAdopt,
                  klass->transform_caps(PMF_BASE_TRANSFORM(down.get()), PMF_PAD_SRC, src.get()));
  // In the other direction sizes double. Twice 1073741824 does not fit in a signed 32-bit integer,
  // so the upper bound stops at 2147483647.
  CapsRef want2(
      kAdopt, pmf_caps_from_string("video/x-raw-yuv, width=(int)200, height=(int)[2, 2147483647]"));
  EXPECT_TRUE(pmf_caps_is_equal(doubled.get(), want2.get())) << pmf::test::caps_text(doubled.get());
}

// "in" is the fixed input side, "other" the output caps to be narrowed down, and width and height
// the size they must end up with.
struct FixateCase {
  const char *name;
  const char *in;
  const char *other;
  int width, height;
};

// The displayed shape is kept: 720 pixels of ratio 16/15 become 768 square ones at 576 lines. A
// fixed width of 640 asks for 640 * 240 / 320 = 480 lines, and a fixed height of 120 for 160
// columns. Without an aspect ratio the input size is kept. Output that is already fixed stays 100
// x 50 although its shape differs from 4:3.
const FixateCase kFixateCases[] = {
    {"PAR_16_15_to_square",
     "video/x-raw-yuv, width=(int)720, height=(int)576, pixel-aspect-ratio=(fraction)16/15",
     "video/x-raw-yuv, width=(int)[1, 2147483647], height=(int)[1, 2147483647], "
     "pixel-aspect-ratio=(fraction)1/1",
     768, 576},
    {"width_fixed",
     "video/x-raw-yuv, width=(int)320, height=(int)240, pixel-aspect-ratio=(fraction)1/1",
     "video/x-raw-yuv, width=(int)640, height=(int)[1, 2147483647], "
     "pixel-aspect-ratio=(fraction)1/1",
     640, 480},
    {"height_fixed",
     "video/x-raw-yuv, width=(int)320, height=(int)240, pixel-aspect-ratio=(fraction)1/1",
     "video/x-raw-yuv, width=(int)[1, 2147483647], height=(int)120, "
     "pixel-aspect-ratio=(fraction)1/1",
     160, 120},
    {"no_par_keeps_size", "video/x-raw-yuv, width=(int)320, height=(int)240",
     "video/x-raw-yuv, width=(int)[1, 2147483647], height=(int)[1, 2147483647]", 320, 240},
    {"already_fixed",
     "video/x-raw-yuv, width=(int)320, height=(int)240, pixel-aspect-ratio=(fraction)1/1",
     "video/x-raw-yuv, width=(int)100, height=(int)50, pixel-aspect-ratio=(fraction)1/1", 100, 50},
};

class CogScaleFixate : public ::testing::TestWithParam<FixateCase> {};

TEST_P(CogScaleFixate, OutputSizeRespectsTheAspectRatio) {
  const FixateCase &fc = GetParam();
  ElementRef scale(kAdopt, pmf_element_factory_make("cogscale", nullptr));
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(scale.get());
  CapsRef in(kAdopt, pmf_caps_from_string(fc.in));
  CapsRef other(kAdopt, pmf_caps_from_string(fc.other));
  // The other caps are modified in place, so the result is read back from the same object; the
  // direction says that the input caps belong to the sink side.
  klass->fixate_caps(PMF_BASE_TRANSFORM(scale.get()), PMF_PAD_SINK, in.get(), other.get());
  int w = 0, h = 0;
  // The structure belongs to the caps and is not released.
  PmfStructure *s = pmf_caps_get_structure(other.get(), 0);
  EXPECT_TRUE(pmf_structure_get_int(s, "width", &w));
  EXPECT_TRUE(pmf_structure_get_int(s, "height", &h));
  EXPECT_EQ(w, fc.width);
  EXPECT_EQ(h, fc.height);
}

INSTANTIATE_TEST_SUITE_P(Cases, CogScaleFixate, ::testing::ValuesIn(kFixateCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// A navigation event from a 640-wide output of a 320-wide input goes upstream halved.
TEST(CogScaleNavigation, PointerCoordinatesScaleToTheInput) {
  PmfElement *element = pmf_element_factory_make("cogscale", nullptr);
  ElementHarness harness(element, i420_caps(640, 480).c_str());
  harness.new_time_segment();
  const std::string in(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, 320, 240), '\x40');
  CapsRef caps(kAdopt, pmf_caps_from_string(i420_caps(320, 240).c_str()));
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(in.size()));
  std::memcpy(PMF_BUFFER_DATA(buffer), in.data(), in.size());
  pmf_buffer_set_caps(buffer, caps.get());
  // A frame has to go through first: the scale factors come from the negotiated input and output
  // sizes.
  ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);

  PmfPad *feeder = harness.feeder();
  // The event function must convert to a plain function pointer and so cannot capture; static
  // variables carry the coordinates out. The -1 marks an event that never arrived.
  static double seen_x = -1, seen_y = -1;
  pmf_pad_set_event_function(feeder, [](PmfPad *, PmfEvent *event) noexcept -> gboolean {
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_NAVIGATION) {
      pmf_structure_get_double(pmf_event_get_structure(event), "pointer_x", &seen_x);
      pmf_structure_get_double(pmf_event_get_structure(event), "pointer_y", &seen_y);
    }
    // The handler owns the event and releases it, whatever its type.
    pmf_event_unref(event);
    return TRUE;
  });
  PmfStructure *nav = pmf_structure_new("application/x-pmf-navigation", "event", G_TYPE_STRING,
                                        "mouse-move", "pointer_x", G_TYPE_DOUBLE, 100.0,
                                        "pointer_y", G_TYPE_DOUBLE, 90.0, nullptr);
  harness.send_upstream(pmf_event_new_navigation(nav));
  // The factor is 320 / 640 horizontally and 240 / 480 vertically, so (100, 90) arrives as (50,
  // 45).
  EXPECT_DOUBLE_EQ(seen_x, 50.0);
  EXPECT_DOUBLE_EQ(seen_y, 45.0);
}

TEST(CogScaleFrames, ShortBufferIsAStreamError) {
  PmfElement *element = pmf_element_factory_make("cogscale", nullptr);
  ElementHarness harness(element, i420_caps(16, 16).c_str());
  PmfBus *bus = pmf_bus_new();
  // The bus gives the element somewhere to post its error; it is detached again before the test
  // drops its own reference.
  pmf_element_set_bus(element, bus);
  harness.new_time_segment();
  CapsRef caps(kAdopt, pmf_caps_from_string(i420_caps(32, 32).c_str()));
  // A 32 x 32 I420 frame needs 1024 + 512 = 1536 bytes, so 100 bytes cannot hold what the caps
  // promise.
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(100);
  pmf_buffer_set_caps(buffer, caps.get());
  EXPECT_NE(harness.push(buffer), PMF_FLOW_OK);
  EXPECT_TRUE(harness.buffers().empty());
  pmf_element_set_bus(element, nullptr);
  pmf_object_unref(bus);
}

// A red frame of every format of the element scaled between odd sizes stays red in every
// sample of the output, every plane where the video library's buffers have it.
struct ScaleCase {
  // Gives the input size and also the format of both sides; the target below adds only a new size.
  Picture in;
  int to_width, to_height;
};

// GoogleTest finds this function through the namespace of ScaleCase and uses it in failure
// messages; without it the raw bytes of the struct would be printed.
void PrintTo(const ScaleCase &c, std::ostream *os) {
  *os << picture_name(c.in) << " to " << c.to_width << "x" << c.to_height;
}

class CogScaleOddSizes : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(CogScaleOddSizes, EveryPlaneLiesWhereTheVideoLibraryPutsIt) {
  const ScaleCase &c = GetParam();
  // Reusing the input's format leaves scaling as the only work, with no colour conversion mixed
  // in.
  const Picture out{c.in.name, c.in.format, c.to_width, c.to_height};
  const auto bytes = run_solid("cogscale", c.in, out);
  ASSERT_TRUE(bytes);
  expect_solid_red(*bytes, out, 4);
}

std::vector<ScaleCase> scale_cases() {
  const std::pair<const char *, PmfVideoFormat> formats[] = {
      {"I420", PMF_VIDEO_FORMAT_I420}, {"YV12", PMF_VIDEO_FORMAT_YV12},
      {"YUY2", PMF_VIDEO_FORMAT_YUY2}, {"UYVY", PMF_VIDEO_FORMAT_UYVY},
      {"AYUV", PMF_VIDEO_FORMAT_AYUV}, {"Y42B", PMF_VIDEO_FORMAT_Y42B},
      {"ARGB", PMF_VIDEO_FORMAT_ARGB}};
  // Each row is input width and height, then output width and height. They cover a change of one
  // line only, a wider but much flatter picture, tiny sizes in both directions, and a reduction
  // from odd to odd.
  const int sizes[][4] = {{320, 240, 320, 241},
                          {321, 241, 641, 17},
                          {17, 3, 2, 2},
                          {2, 2, 17, 3},
                          {321, 241, 159, 119}};
  std::vector<ScaleCase> cases;
  // Every format meets every size row, 7 * 5 = 35 cases.
  for (const auto &[name, format] : formats) {
    for (const auto &s : sizes)
      cases.push_back({{name, format, s[0], s[1]}, s[2], s[3]});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, CogScaleOddSizes, ::testing::ValuesIn(scale_cases()),
                         [](const auto &param_info) {
                           const ScaleCase &c = param_info.param;
                           // The target size is part of the name because 321 x 241 is an input
                           // twice for each format, and test names have to be unique.
                           return picture_name(c.in) + "_to_" + std::to_string(c.to_width) + "x" +
                                  std::to_string(c.to_height);
                         });

}  // namespace
}  // namespace pmf::cog::test
