// gdkpixbufscale: caps offered on the other side, fixation with and without pixel aspect
// ratios, the "method" property, output equal to GdkPixbuf's scaler called directly with each
// interpolation, pointer positions mapped back to the input; and the gdkpixbuf module's record.
#include "plugins-oskel/ext/gdkpixbuf/pmfgdkpixbufscale.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::gdkpixbuf::test {
namespace {

// Runs the scaler element in three ways. The fixture calls the base-transform class functions
// directly, so caps and size choices are checked without data flowing. Capture pipelines feed one
// generated frame through the element and compare it with a direct gdk_pixbuf_scale call. A lone
// element between harness pads is given its caps by hand and then receives a pointer event, whose
// rewritten coordinates land in a file-level list. The last test compares the registered module
// and factory records with fixed values.
constexpr const char *kRgb =
    "video/x-raw-rgb, bpp=(int)24, depth=(int)24, endianness=(int)4321, "
    "red_mask=(int)0x00FF0000, green_mask=(int)0x0000FF00, blue_mask=(int)0x000000FF";

// Appends size and ratio fields to the fixed format part. Big-endian 24-bit pixels with red in the
// top mask lie in memory as R, G, B bytes, the order GdkPixbuf uses, so frames in this format can
// be wrapped as pixbufs without conversion.
std::string rgb(const std::string &fields) {
  return std::string(kRgb) + ", " + fields;
}

class PixbufScaleTest : public ::testing::Test {
 protected:
  // The factory returns a floating reference. Sinking it turns it into an owned one, which the
  // holder adopts, so each test frees exactly the one element it made.
  PixbufScaleTest()
      : element_(pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(
                                  pmf_element_factory_make("gdkpixbufscale", nullptr)))) {}

  PmfBaseTransform *trans() const { return PMF_BASE_TRANSFORM(element_.get()); }
  // Gives access to the class's function table, so that a test can call a single negotiation step
  // with caps of its own choosing.
  PmfBaseTransformClass *klass() const { return PMF_BASE_TRANSFORM_GET_CLASS(element_.get()); }

  // The output size fixated for |in| from |other|, as "WxH".
  std::string fixate(const std::string &in, const std::string &other) {
    pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(rgb(in).c_str()));
    pmf::CapsRef othercaps(pmf::kAdopt, pmf_caps_from_string(rgb(other).c_str()));
    // The choice is written into othercaps in place, so the result is read back from there and not
    // from a return value. The sink direction means that the input caps are the fixed side and the
    // output caps the open one.
    klass()->fixate_caps(trans(), PMF_PAD_SINK, caps.get(), othercaps.get());
    const PmfStructure *s = pmf_caps_get_structure(othercaps.get(), 0);
    int w = 0, h = 0;
    // A width or height that is still a range is not an int, so the getter fails and the mismatch
    // shows up as "unfixed" instead of as 0x0.
    if (!pmf_structure_get_int(s, "width", &w) || !pmf_structure_get_int(s, "height", &h))
      return "unfixed";
    return std::to_string(w) + "x" + std::to_string(h);
  }

  pmf::ObjectRef<PmfElement> element_;
};

TEST_F(PixbufScaleTest, OffersSixteenToFourThousandNinetySixWithoutAspectRatio) {
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(rgb("width=(int)320, height=(int)240, "
                                                          "pixel-aspect-ratio=(fraction)1/1")
                                                          .c_str()));
  // The input's 320x240 and its pixel aspect ratio must both vanish from the answer: sizes become
  // the full range and the ratio field is dropped, while the colour fields stay.
  pmf::CapsRef out(pmf::kAdopt, klass()->transform_caps(trans(), PMF_PAD_SINK, caps.get()));
  pmf::CapsRef want(pmf::kAdopt, pmf_caps_from_string(
                                     rgb("width=(int)[16,4096], height=(int)[16,4096]").c_str()));
  EXPECT_TRUE(pmf_caps_is_equal(out.get(), want.get()));
}

TEST_F(PixbufScaleTest, FixationKeepsTheDisplayRatio) {
  // Each expected size follows from width * ratio / height, reduced. 720x576 at 16/15 gives
  // 11520/8640 = 4/3; 576 is a multiple of 3, so the height stays and the width becomes 576 * 4 /
  // 3 = 768. For 45x35 at 1/2 the kept width gives the height 45 * 14 / 9 = 70. A size already
  // fixed on the other side, such as 100x50, is left alone even where it changes the display
  // ratio.
  const struct {
    const char *in, *other, *want;
  } cases[] = {
      {"width=(int)320, height=(int)240, pixel-aspect-ratio=(fraction)1/1",
       "width=(int)[16,4096], height=(int)[16,4096], pixel-aspect-ratio=(fraction)1/1", "320x240"},
      {"width=(int)720, height=(int)576, pixel-aspect-ratio=(fraction)16/15",
       "width=(int)[16,4096], height=(int)[16,4096], pixel-aspect-ratio=(fraction)1/1", "768x576"},
      // 9/14: 35 is not a multiple of 14 but 45 is one of 9, so the width stays.
      {"width=(int)45, height=(int)35, pixel-aspect-ratio=(fraction)1/2",
       "width=(int)[16,4096], height=(int)[16,4096], pixel-aspect-ratio=(fraction)1/1", "45x70"},
      // 51/38 divides neither: the height stays, the width rounds down (51 * 19 / 38).
      {"width=(int)17, height=(int)19, pixel-aspect-ratio=(fraction)3/2",
       "width=(int)[16,4096], height=(int)[16,4096], pixel-aspect-ratio=(fraction)1/1", "25x19"},
      {"width=(int)320, height=(int)240, pixel-aspect-ratio=(fraction)1/1",
       "width=(int)100, height=(int)50, pixel-aspect-ratio=(fraction)1/1", "100x50"},
      // Without ratios on both sides the nearest to the input size wins.
      {"width=(int)8, height=(int)5000", "width=(int)[16,4096], height=(int)[16,4096]", "16x4096"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(fixate(c.in, c.other), c.want);
  }
}

TEST_F(PixbufScaleTest, MethodStartsAtTilesAndFollowsTheProperty) {
  GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element_.get()), "method");
  ASSERT_NE(spec, nullptr);
  // The default in the param spec and the value a new element holds are checked apart. GObject
  // does not apply a spec's default to an instance unless the property is a construct one, so the
  // two are independent.
  EXPECT_EQ(G_PARAM_SPEC_ENUM(spec)->default_value, 2);
  gint method = -1;
  g_object_get(element_.get(), "method", &method, nullptr);
  EXPECT_EQ(method, 1);
  // Reads the instance field as well as the property, because the property could report the right
  // number while the interpolation handed to GdkPixbuf was another.
  EXPECT_EQ(reinterpret_cast<PmfPixbufScale *>(element_.get())->gdk_method, GDK_INTERP_TILES);
  g_object_set(element_.get(), "method", 3, nullptr);
  g_object_get(element_.get(), "method", &method, nullptr);
  EXPECT_EQ(method, 3);
  EXPECT_EQ(reinterpret_cast<PmfPixbufScale *>(element_.get())->gdk_method, GDK_INTERP_HYPER);
}

// One 40x30 frame of the test source, then the same through the scaler to 24x20.
TEST(PixbufScale, OutputEqualsGdkPixbufScale) {
  // The same source description is run once alone and once before the scaler. The comparison
  // therefore depends on the source producing the same frame in each run.
  const std::string source =
      "videotestsrc num-buffers=1 pattern=smpte ! " + rgb("width=(int)40, height=(int)30");
  pmf::test::CapturePipeline original(source);
  ASSERT_EQ(original.play_to_end(), "");
  ASSERT_EQ(original.buffers().size(), 1u);
  PmfBuffer *in = original.buffers()[0].get();
  // 40 pixels of 3 bytes make 120, already a multiple of four, so there is no row padding. The
  // 24-pixel output rows have 72 bytes for the same reason, and other widths would need the
  // strides below changed.
  ASSERT_EQ(PMF_BUFFER_SIZE(in), 120u * 30);

  for (int method = 0; method <= 3; ++method) {
    SCOPED_TRACE(method);
    pmf::test::CapturePipeline scaled(source +
                                      " ! gdkpixbufscale method=" + std::to_string(method) + " ! " +
                                      rgb("width=(int)24, height=(int)20"));
    ASSERT_EQ(scaled.play_to_end(), "");
    ASSERT_EQ(scaled.buffers().size(), 1u);
    PmfBuffer *out = scaled.buffers()[0].get();
    ASSERT_EQ(PMF_BUFFER_SIZE(out), 72u * 20);

    std::vector<guint8> want(72 * 20, 0);
    // The pixbuf borrows the buffer's memory and has no destroy function, so the capture pipeline
    // that owns the frame has to outlive it.
    GdkPixbuf *src = gdk_pixbuf_new_from_data(PMF_BUFFER_DATA(in), GDK_COLORSPACE_RGB, FALSE, 8, 40,
                                              30, 120, nullptr, nullptr);
    GdkPixbuf *dest = gdk_pixbuf_new_from_data(want.data(), GDK_COLORSPACE_RGB, FALSE, 8, 24, 20,
                                               72, nullptr, nullptr);
    // The scale factors are output over input, 0.6 across and two thirds down, with zero offsets,
    // so the whole source covers the whole destination. The loop counter doubles as the
    // GdkInterpType value.
    gdk_pixbuf_scale(src, dest, 0, 0, 24, 20, 0, 0, 24.0 / 40, 20.0 / 30, GdkInterpType(method));
    g_object_unref(src);
    g_object_unref(dest);
    EXPECT_EQ(std::vector<guint8>(PMF_BUFFER_DATA(out), PMF_BUFFER_DATA(out) + 72 * 20), want);
  }
}

// The pad function receives no user data, so what it sees goes through this global. A test has to
// clear it before sending its event.
std::vector<std::pair<double, double>> g_pointers;

// Stands in for the upstream neighbour's event handler: keeps the coordinates of navigation events
// and swallows every event.
gboolean record_navigation(PmfPad *, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NAVIGATION) {
    // A missing coordinate keeps -1, which the exact comparisons in the test then reject.
    double x = -1, y = -1;
    pmf_structure_get_double(pmf_event_get_structure(event), "pointer_x", &x);
    pmf_structure_get_double(pmf_event_get_structure(event), "pointer_y", &y);
    g_pointers.emplace_back(x, y);
  }
  // The handler owns the event it is given, whatever its type, and has to release it.
  pmf_event_unref(event);
  return TRUE;
}

TEST(PixbufScale, PointerPositionsMapBackToTheInput) {
  pmf::test::CheckedElement checked("gdkpixbufscale");
  pmf_pad_set_event_function(checked.src(), record_navigation);
  PmfBaseTransform *trans = PMF_BASE_TRANSFORM(checked.element());
  pmf::CapsRef in(pmf::kAdopt, pmf_caps_from_string(rgb("width=(int)64, height=(int)48").c_str()));
  pmf::CapsRef out(pmf::kAdopt, pmf_caps_from_string(rgb("width=(int)32, height=(int)96").c_str()));
  // No buffer is pushed here, so the sizes that the pointer mapping needs are set by calling the
  // class function directly.
  ASSERT_TRUE(PMF_BASE_TRANSFORM_GET_CLASS(trans)->set_caps(trans, in.get(), out.get()));
  PmfPad *src = pmf_element_get_static_pad(checked.element(), "src");
  g_pointers.clear();
  // An event sent to the element's source pad travels upstream, so it reaches the recorder on the
  // harness pad only after the scaler has rewritten it.
  pmf_pad_send_event(
      src, pmf_event_new_navigation(pmf_structure_new(
               "application/x-pmf-navigation", "event", G_TYPE_STRING, "mouse-move", "pointer_x",
               G_TYPE_DOUBLE, 10.0, "pointer_y", G_TYPE_DOUBLE, 40.0, nullptr)));
  pmf_object_unref(src);
  ASSERT_EQ(g_pointers.size(), 1u);
  // The axes scale in opposite directions: 10 * 64 / 32 = 20 across and 40 * 48 / 96 = 20 down. A
  // swapped axis or an inverted factor would give other numbers.
  EXPECT_DOUBLE_EQ(g_pointers[0].first, 20.0);
  EXPECT_DOUBLE_EQ(g_pointers[0].second, 20.0);
}

TEST(GdkPixbufModule, RegistersScalerDecoderAndSink) {
  pmf::test::expect_module({"gdkpixbuf", "GdkPixbuf-based image decoder, scaler and sink",
                            "0.10.30.1", "pmf-plugins-oskel", "Plumora Oskel",
                            "2012-01-13T19:16Z"});
  pmf::test::expect_factory_details("gdkpixbufscale", PMF_RANK_NONE, "gdkpixbuf",
                                    "GdkPixbuf image scaler", "Filter/Effect/Video",
                                    "Resizes video");
  pmf::test::expect_factory_details("gdkpixbufdec", PMF_RANK_SECONDARY, "gdkpixbuf",
                                    "GdkPixbuf image decoder", "Codec/Decoder/Image",
                                    "Decodes images in a video stream using GdkPixbuf");
  pmf::test::expect_factory_details("gdkpixbufsink", PMF_RANK_NONE, "gdkpixbuf", "GdkPixbuf sink",
                                    "Sink/Video",
                                    "Output images as GdkPixbuf objects in bus messages");
  pmf::test::expect_factory_order("gdkpixbuf", {"gdkpixbufdec", "gdkpixbufsink", "gdkpixbufscale"});
}

}  // namespace
}  // namespace pmf::gdkpixbuf::test
