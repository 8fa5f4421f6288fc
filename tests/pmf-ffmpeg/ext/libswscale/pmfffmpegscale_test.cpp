// "ffvideoscale" as its module registers it: frames scaled as libswscale scales them when called
// directly with the same method, caps fixation by aspect ratio, refused caps, methods and
// navigation events.
#include <pmf/base/pmfbasetransform.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>

#include "tests/libs/pmf/base/element_harness.h"
#include "tests/plugins-teskor/ext/cog/cog_media.h"

namespace pmf::ffvideoscale::test {
namespace {

using pmf::test::ElementHarness;
using ElementRef = ObjectRef<PmfElement>;

// Drives the scaler in two ways: whole frames and events go through a harness, while caps fixation
// and acceptance are tested by calling the element class's functions directly. In the harness
// tests the output size comes from the caps given to the harness and the input size from the caps
// on the pushed buffer. This helper writes both, so a test sets the scaling ratio by the two sizes
// it passes. Scaled frames are compared byte for byte with a reference that libswscale makes from
// the same input.
std::string i420_caps(int w, int h) {
  return "video/x-raw-yuv, format=(fourcc)I420, width=(int)" + std::to_string(w) +
         ", height=(int)" + std::to_string(h) + ", framerate=(fraction)1/1";
}

// The framework's I420 layout of a |w| x |h| frame at |base| as libswscale's planes.
void planes(guint8 *base, int w, int h, std::uint8_t *data[4], int stride[4]) {
  // Offsets and strides come from the framework, so libswscale works on the same layout as the
  // element's buffers.
  for (int c = 0; c < 3; c++) {
    data[c] = base + pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, c, w, h);
    stride[c] = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, c, w);
  }
  // libswscale takes arrays of four planes, and I420 fills only three.
  data[3] = nullptr;
  stride[3] = 0;
}

TEST(FFVideoScaleFrames, EqualLibswscaleCalledDirectly) {
  // Neither ratio is whole (640 / 300 is about 2.13, 360 / 170 about 2.12), so the methods have to
  // give different pixels and a wrong one would show.
  const int w = 640, h = 360, tw = 300, th = 170;
  const std::string &in = pmf::cog::test::testsrc2(w, h, "yuv420p");
  if (in.empty())
    GTEST_SKIP() << "ffmpeg cannot make testsrc2 frames";
  struct Method {
    int value;
    int flag;
  };
  // Pairs the element's property value with the libswscale flag it must stand for. Each pair gets
  // a new element, so nothing carries over from the method before.
  for (const Method &m : {Method{2, SWS_BICUBIC}, Method{4, SWS_POINT}, Method{1, SWS_BILINEAR}}) {
    SCOPED_TRACE(m.value);
    PmfElement *element = pmf_element_factory_make("ffvideoscale", nullptr);
    ASSERT_NE(element, nullptr);
    g_object_set(element, "method", m.value, NULL);
    ElementHarness harness(element, i420_caps(tw, th).c_str());
    harness.new_time_segment();
    CapsRef caps(kAdopt, pmf_caps_from_string(i420_caps(w, h).c_str()));
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(in.size()));
    std::memcpy(PMF_BUFFER_DATA(buffer), in.data(), in.size());
    pmf_buffer_set_caps(buffer, caps.get());
    ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);
    ASSERT_EQ(harness.buffers().size(), 1u);
    const std::vector<guint8> out = pmf::test::bytes_of(harness.buffers()[0].get());

    std::vector<guint8> src(in.begin(), in.end());
    // Bytes that sws_scale leaves alone stay 0, and the comparison at the end covers them too.
    std::vector<guint8> ref(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, tw, th), 0);
    std::uint8_t *sd[4], *dd[4];
    int ss[4], ds[4];
    planes(src.data(), w, h, sd, ss);
    planes(ref.data(), tw, th, dd, ds);
    // Only the flag varies; the null filters and parameters leave libswscale's defaults.
    SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, tw, th, AV_PIX_FMT_YUV420P, m.flag,
                                     nullptr, nullptr, nullptr);
    // Hands over the whole frame as one slice, from row 0 with all h rows.
    sws_scale(sws, sd, ss, 0, h, dd, ds);
    sws_freeContext(sws);
    EXPECT_EQ(out, ref);
  }
}

struct FixateCase {
  const char *name;
  const char *other;
  int width, height;
};

// The input is 720x576 with pixels of 16/15, a display ratio of 720 * 16 / (576 * 15) = 4/3. With
// square pixels and a free height, 576 rows stay and the width becomes 720 * 16 / 15 = 768. With
// the height fixed at 480, the width is 480 * 4 / 3 = 640.
const FixateCase kFixate[] = {
    {"height_free",
     "video/x-raw-yuv, width=(int)[1, 2147483647], height=(int)[1, 2147483647], "
     "pixel-aspect-ratio=(fraction)1/1",
     768, 576},
    {"height_480",
     "video/x-raw-yuv, width=(int)[1, 2147483647], height=(int)480, "
     "pixel-aspect-ratio=(fraction)1/1",
     640, 480},
};

class FFVideoScaleFixate : public ::testing::TestWithParam<FixateCase> {};

TEST_P(FFVideoScaleFixate, KeepsTheDisplayAspectRatio) {
  ElementRef scale(kAdopt, pmf_element_factory_make("ffvideoscale", nullptr));
  ASSERT_TRUE(scale);
  CapsRef in(kAdopt, pmf_caps_from_string("video/x-raw-yuv, width=(int)720, height=(int)576, "
                                          "pixel-aspect-ratio=(fraction)16/15"));
  CapsRef other(kAdopt, pmf_caps_from_string(GetParam().other));
  // PMF_PAD_SINK says that the first caps are those of the sink side; the second caps are fixed in
  // place, and the checks below read them back.
  PMF_BASE_TRANSFORM_GET_CLASS(scale.get())
      ->fixate_caps(PMF_BASE_TRANSFORM(scale.get()), PMF_PAD_SINK, in.get(), other.get());
  int w = 0, h = 0;
  EXPECT_TRUE(pmf_structure_get_int(pmf_caps_get_structure(other.get(), 0), "width", &w));
  EXPECT_TRUE(pmf_structure_get_int(pmf_caps_get_structure(other.get(), 0), "height", &h));
  EXPECT_EQ(w, GetParam().width);
  EXPECT_EQ(h, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Cases, FFVideoScaleFixate, ::testing::ValuesIn(kFixate),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(FFVideoScaleCaps, LittleEndianRgbIsRefused) {
  ElementRef scale(kAdopt, pmf_element_factory_make("ffvideoscale", nullptr));
  auto *klass = PMF_BASE_TRANSFORM_GET_CLASS(scale.get());
  // Only the endianness is left open, so it alone decides between the two results. Read as
  // big-endian, the masks put blue in the first byte, then green, red and an unused byte.
  const char *rgb =
      "video/x-raw-rgb, bpp=(int)32, depth=(int)24, endianness=(int)%d, red_mask=(int)0x0000FF00, "
      "green_mask=(int)0x00FF0000, blue_mask=(int)0xFF000000, width=(int)64, height=(int)48, "
      "framerate=(fraction)1/1";
  // 4321 and 1234 are GLib's values for big and little endian.
  gchar *big = g_strdup_printf(rgb, 4321), *little = g_strdup_printf(rgb, 1234);
  CapsRef in(kAdopt, pmf_caps_from_string(i420_caps(64, 48).c_str()));
  CapsRef be(kAdopt, pmf_caps_from_string(big));
  CapsRef le(kAdopt, pmf_caps_from_string(little));
  EXPECT_TRUE(klass->set_caps(PMF_BASE_TRANSFORM(scale.get()), in.get(), be.get()));
  EXPECT_FALSE(klass->set_caps(PMF_BASE_TRANSFORM(scale.get()), in.get(), le.get()));
  g_free(big);
  g_free(little);
  ObjectRef<PmfElementFactory> factory(kAdopt, pmf_element_factory_find("ffvideoscale"));
  EXPECT_STREQ(pmf_element_factory_get_longname(factory.get()), "FFMPEG Scale element");
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(scale.get()), "method");
  // The same value 4 that is paired with SWS_POINT in the frame test.
  GEnumValue *nearest = g_enum_get_value(G_PARAM_SPEC_ENUM(pspec)->enum_class, 4);
  EXPECT_STREQ(nearest->value_nick, "nearest-neighbour");
}

TEST(FFVideoScaleNavigation, PointerGoesUpstreamInInputCoordinates) {
  PmfElement *element = pmf_element_factory_make("ffvideoscale", nullptr);
  ElementHarness harness(element, i420_caps(320, 240).c_str());
  harness.new_time_segment();
  const int size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, 640, 480);
  CapsRef caps(kAdopt, pmf_caps_from_string(i420_caps(640, 480).c_str()));
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  std::memset(PMF_BUFFER_DATA(buffer), 90, size);
  pmf_buffer_set_caps(buffer, caps.get());
  // The frame has to pass first: it gives the element both sizes, which it needs to convert the
  // pointer's position.
  ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);
  // Static because the handler below must be a plain function pointer and so cannot capture a
  // local. The -1 remains if no navigation event arrives.
  static double seen_x = -1;
  pmf_pad_set_event_function(harness.feeder(), [](PmfPad *, PmfEvent *event) noexcept -> gboolean {
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_NAVIGATION)
      pmf_structure_get_double(pmf_event_get_structure(event), "pointer_x", &seen_x);
    // The event function owns the event it is given, so it drops each one, whatever its type.
    pmf_event_unref(event);
    return TRUE;
  });
  harness.send_upstream(pmf_event_new_navigation(pmf_structure_new(
      "application/x-pmf-navigation", "pointer_x", G_TYPE_DOUBLE, 100.0, nullptr)));
  // The output is 320 wide and the input 640, so x = 100 becomes 100 * 640 / 320 = 200.
  EXPECT_DOUBLE_EQ(seen_x, 200.0);
}

}  // namespace
}  // namespace pmf::ffvideoscale::test
