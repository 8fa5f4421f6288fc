// The raw-video filter base: frames as units, so a converter between formats gets output
// buffers of the output format's frame size, and QoS on from the start.

#include "tests/libs/pmf/base/element_harness.h"

#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

namespace {

using pmf::CapsRef;
using pmf::kAdopt;
using pmf::test::ElementHarness;

// A converter from I420 to RGBx of the same size that fills its output with one byte value.
struct TestConverter {
  // GObject treats a pointer to the instance as a pointer to its parent type, so the parent has to
  // be the first member; the same holds for the class structure below.
  PmfVideoFilter parent;
};
struct TestConverterClass {
  PmfVideoFilterClass parent_class;
};

// Differs from zero, so a buffer that was merely cleared does not pass for one that fill has
// written.
constexpr guint8 kFill = 0x5a;

// The same sizes and rates in the other pad's format.
PmfCaps *convert_caps(PmfBaseTransform *, PmfPadDirection direction, PmfCaps *caps) noexcept {
  // Works on a copy, leaving the caller's caps untouched, and returns it for the caller to
  // release. Size and frame rate carry over because no step below changes them.
  PmfCaps *result = pmf_caps_copy(caps);
  for (guint i = 0; i < pmf_caps_get_size(result); ++i) {
    PmfStructure *s = pmf_caps_get_structure(result, i);
    // The direction names the pad that the given caps belong to, so sink caps become RGB for the
    // source side and source caps become I420 for the sink side.
    if (direction == PMF_PAD_SINK) {
      pmf_structure_set_name(s, "video/x-raw-rgb");
      pmf_structure_remove_field(s, "format");
      // Describes four bytes per pixel, of which three carry colour. Read as a big-endian number,
      // the top mask selects the first byte, which gives the order R, G, B, x. The red mask
      // exceeds the largest gint and therefore needs the cast.
      pmf_structure_set(s, "bpp", G_TYPE_INT, 32, "depth", G_TYPE_INT, 24, "endianness", G_TYPE_INT,
                        PMF_BIG_ENDIAN, "red_mask", G_TYPE_INT, static_cast<gint>(0xff000000),
                        "green_mask", G_TYPE_INT, 0x00ff0000, "blue_mask", G_TYPE_INT, 0x0000ff00,
                        NULL);
    } else {
      pmf_structure_set_name(s, "video/x-raw-yuv");
      // Takes away the fields that the other branch adds, so the two directions undo each other.
      pmf_structure_remove_fields(s, "bpp", "depth", "endianness", "red_mask", "green_mask",
                                  "blue_mask", NULL);
      pmf_structure_set(s, "format", PMF_TYPE_FOURCC, PMF_MAKE_FOURCC('I', '4', '2', '0'), NULL);
    }
  }
  return result;
}

PmfFlowReturn fill(PmfBaseTransform *, PmfBuffer *, PmfBuffer *out) noexcept {
  // Covers the size the base class chose for the buffer, so the test can tell from the last byte
  // that the whole frame was written.
  memset(PMF_BUFFER_DATA(out), kFill, PMF_BUFFER_SIZE(out));
  return PMF_FLOW_OK;
}

void converter_class_init(gpointer g_class, gpointer) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                          pmf_caps_from_string(PMF_VIDEO_CAPS_YUV("I420"))));
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                          pmf_caps_from_string(PMF_VIDEO_CAPS_RGBx)));
  pmf_element_class_set_details_simple(element_class, "Test converter", "Filter/Converter/Video",
                                       "I420 to RGBx", "Plumora developers");
  // Overrides the caps conversion and the transform alone. The unit size stays with the video
  // filter base class, whose answer decides the output size and is what the tests examine.
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_CLASS(g_class);
  klass->transform_caps = convert_caps;
  klass->transform = fill;
}

PmfElement *make_converter() {
  static gsize type = 0;
  // A type name can be registered once per process, while both tests build a converter, so later
  // calls reuse the stored type.
  if (g_once_init_enter(&type)) {
    const GTypeInfo info = {sizeof(TestConverterClass),
                            nullptr,
                            nullptr,
                            converter_class_init,
                            nullptr,
                            nullptr,
                            sizeof(TestConverter),
                            0,
                            nullptr,
                            nullptr};
    g_once_init_leave(&type, g_type_register_static(PMF_TYPE_VIDEO_FILTER, "TestVideoConverter",
                                                    &info, GTypeFlags(0)));
  }
  // Sinking the floating reference gives the caller a reference of its own, which the second test
  // takes over with kAdopt.
  return PMF_ELEMENT(pmf_object_ref_sink(g_object_new(type, nullptr)));
}

TEST(VideoFilterTest, OutputBuffersHoldOneFrameOfTheOutputFormat) {
  ElementHarness harness(make_converter());
  harness.new_time_segment();
  // Odd dimensions make any rounding in the frame sizes count: a 7x5 picture does not divide
  // evenly into 2x2 chroma blocks.
  CapsRef in_caps(kAdopt, pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, 7, 5, 25, 1, 1, 1));
  const guint in_size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, 7, 5);
  // The duration is one frame at 25 frames per second, matching the rate in the caps.
  ASSERT_EQ(harness.push(pmf::test::counting_buffer(in_size, 0, in_caps.get(), 0, PMF_SECOND / 25)),
            PMF_FLOW_OK);

  auto buffers = harness.buffers();
  ASSERT_EQ(buffers.size(), 1u);
  PmfBuffer *out = buffers[0].get();
  // RGBx takes four bytes per pixel and these rows need no padding, so the frame has 7 * 5 * 4 =
  // 140 bytes. Reusing the size of the I420 input would fail here.
  EXPECT_EQ(PMF_BUFFER_SIZE(out), 7u * 5u * 4u);
  EXPECT_EQ(PMF_BUFFER_DATA(out)[PMF_BUFFER_SIZE(out) - 1], kFill);
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(pmf_video_format_parse_caps(PMF_BUFFER_CAPS(out), &format, &width, &height))
      << pmf::test::caps_text(PMF_BUFFER_CAPS(out));
  EXPECT_EQ(format, PMF_VIDEO_FORMAT_RGBx);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 5);
}

TEST(VideoFilterTest, UnitIsOneFrame) {
  pmf::ObjectRef<PmfElement> filter(kAdopt, make_converter());
  auto *trans = PMF_BASE_TRANSFORM(filter.get());
  // Goes through the class structure to call get_unit_size directly, without pushing data through
  // the element.
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans);
  EXPECT_TRUE(pmf_base_transform_is_qos_enabled(trans));

  CapsRef nv12(kAdopt, pmf_video_format_new_caps(PMF_VIDEO_FORMAT_NV12, 3, 3, 25, 1, 1, 1));
  guint size = 0;
  ASSERT_TRUE(klass->get_unit_size(trans, nv12.get(), &size));
  // Tightly packed, 3x3 would need 9 luma bytes and 2 * 2 chroma pairs of 8 bytes, 17 in all. The
  // expected 24 therefore includes padding, which a unit must count as well.
  EXPECT_EQ(size, 24u);

  CapsRef audio(kAdopt, pmf_caps_from_string("audio/x-raw-int, rate=8000, channels=1"));
  EXPECT_FALSE(klass->get_unit_size(trans, audio.get(), &size));
  CapsRef unsized(kAdopt, pmf_caps_from_string(PMF_VIDEO_CAPS_YUV("I420")));
  // Template caps name the format but do not settle on one width and height, so no frame size
  // follows from them and the call must report failure.
  EXPECT_FALSE(klass->get_unit_size(trans, unsized.get(), &size));
}

}  // namespace
