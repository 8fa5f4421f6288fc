// "faceoverlay" in real pipelines: its children come and go with READY, a "facedetect" message
// places the SVG image by the bin's factors on the last face of the list (and still reaches
// the bus), it negotiates between converters, and on the astronaut portrait the image lands on
// the face.

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::faceoverlay::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::LaunchPipeline;
using pmf::test::TempDir;

// The child of |bin| made by |factory|, or null.
PmfElement *child_of(PmfElement *bin, const char *factory) {
  for (GList *l = PMF_BIN_CHILDREN(PMF_BIN(bin)); l; l = l->next) {
    PmfElementFactory *f = pmf_element_get_factory(PMF_ELEMENT(l->data));
    if (f && g_str_equal(PMF_PLUGIN_FEATURE_NAME(f), factory))
      return PMF_ELEMENT(l->data);
  }
  return nullptr;
}

PmfStructure *face(guint x, guint y, guint w, guint h) {
  return pmf_structure_new("face", "x", G_TYPE_UINT, x, "y", G_TYPE_UINT, y, "width", G_TYPE_UINT,
                           w, "height", G_TYPE_UINT, h, nullptr);
}

// Posts a "facedetect" message listing |faces| from |detector|.
void post_faces(PmfElement *detector, std::initializer_list<PmfStructure *> faces) {
  GValue list = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  for (PmfStructure *f : faces) {
    GValue item = G_VALUE_INIT;
    g_value_init(&item, PMF_TYPE_STRUCTURE);
    pmf_value_set_structure(&item, f);
    pmf_value_list_append_value(&list, &item);
    g_value_unset(&item);
    pmf_structure_free(f);
  }
  PmfStructure *s =
      pmf_structure_new("facedetect", "timestamp", G_TYPE_UINT64, guint64{0}, nullptr);
  pmf_structure_take_value(s, "faces", &list);
  pmf_element_post_message(detector, pmf_message_new_element(PMF_OBJECT(detector), s));
}

struct Placement {
  int x, y, width, height;
  bool operator==(const Placement &) const = default;
};

Placement placement(PmfElement *overlay) {
  Placement p{};
  g_object_get(overlay, "x", &p.x, "y", &p.y, "width", &p.width, "height", &p.height, nullptr);
  return p;
}

TEST(FaceOverlay, PlacesTheImageOnTheLastFaceByItsFactors) {
  LaunchPipeline p(
      "faceoverlay name=fo x=-0.5 y=-1.0 w=2.0 h=2.0 location=face.svg ! "
      "fakesink name=sink");
  PmfElement *fo = p.element("fo");
  EXPECT_EQ(PMF_BIN_NUMCHILDREN(PMF_BIN(fo)), 0);
  ASSERT_NE(pmf_element_set_state(p.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  PmfElement *detector = child_of(fo, "facedetect");
  PmfElement *overlay = child_of(fo, "rsvgoverlay");
  ASSERT_TRUE(detector && overlay && child_of(fo, "ffmpegcolorspace"));
  gboolean display = TRUE;
  g_object_get(detector, "display", &display, nullptr);
  EXPECT_FALSE(display);

  post_faces(detector, {face(5, 5, 10, 10), face(100, 80, 40, 40)});
  EXPECT_EQ(placement(overlay), (Placement{80, 40, 80, 80}));
  gchar *location = nullptr;
  g_object_get(overlay, "location", &location, nullptr);
  EXPECT_STREQ(location, "face.svg");
  g_free(location);
  // The message went on to the bus.
  PmfMessage *message =
      pmf_bus_timed_pop_filtered(p.bus(), 0, static_cast<PmfMessageType>(PMF_MESSAGE_ELEMENT));
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(pmf_structure_has_name(pmf_message_get_structure(message), "facedetect"));
  pmf_message_unref(message);

  // An empty list moves nothing.
  post_faces(detector, {});
  EXPECT_EQ(placement(overlay), (Placement{80, 40, 80, 80}));

  ASSERT_NE(pmf_element_set_state(p.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(PMF_BIN_NUMCHILDREN(PMF_BIN(fo)), 0);
}

TEST(FaceOverlay, WithoutALocationTheOverlayGetsNoFile) {
  LaunchPipeline p("faceoverlay name=fo ! fakesink name=sink");
  ASSERT_NE(pmf_element_set_state(p.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  PmfElement *fo = p.element("fo");
  gchar *own = nullptr;
  g_object_get(fo, "location", &own, nullptr);
  EXPECT_EQ(own, nullptr);
  post_faces(child_of(fo, "facedetect"), {face(10, 20, 30, 40)});
  PmfElement *overlay = child_of(fo, "rsvgoverlay");
  gchar *location = nullptr;
  g_object_get(overlay, "location", &location, nullptr);
  EXPECT_EQ(location, nullptr);
  EXPECT_EQ(placement(overlay), (Placement{10, 20, 30, 40}));
  pmf_element_set_state(p.pipeline(), PMF_STATE_NULL);
}

// Behind and before converters, started twice: once started, the bin's pads take the caps of
// the children they lead to (the detector's RGB), not its templates'.
TEST(FaceOverlay, NegotiatesBetweenConverters) {
  TempDir dir;
  const std::string svg =
      dir.write_file("hat.svg",
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                     "<rect width=\"10\" height=\"10\" fill=\"#00ff00\"/></svg>");
  LaunchPipeline p(
      "videotestsrc num-buffers=2 ! video/x-raw-yuv,width=64,height=48 ! "
      "ffmpegcolorspace ! faceoverlay location=" +
      svg + " ! ffmpegcolorspace ! fakesink name=sink");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(p.play_to_end(), "");
    pmf_element_set_state(p.pipeline(), PMF_STATE_NULL);
  }
}

TEST(FaceOverlay, DrawsOverTheAstronautsFace) {
  TempDir dir;
  const std::string raw = dir.path("astronaut.rgb");
  const auto run =
      pmf::test::run_program({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-y", "-i",
                              "/usr/lib/python3/dist-packages/skimage/data/astronaut.png", "-f",
                              "rawvideo", "-pix_fmt", "rgb24", raw},
                             {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string svg =
      dir.write_file("green.svg",
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                     "<rect width=\"10\" height=\"10\" fill=\"#00ff00\"/></svg>");
  CapturePipeline p("filesrc location=" + raw +
                    " ! videoparse format=rgb width=512 height=512 ! faceoverlay location=" + svg +
                    " w=0.5 h=0.5 x=0.25 y=0.25");
  ASSERT_EQ(p.play_to_end(), "");
  const auto frames = p.buffers();
  ASSERT_EQ(frames.size(), 1u);
  // BGRx or BGRA out of the overlay: pure green around the point between the eyes.
  const guint8 *px = PMF_BUFFER_DATA(frames[0].get()) + (115 * 512 + 225) * 4;
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 0);
  // The corner of the frame is the picture's.
  const guint8 *corner = PMF_BUFFER_DATA(frames[0].get());
  EXPECT_FALSE(corner[0] == 0 && corner[1] == 255 && corner[2] == 0);
}

}  // namespace
}  // namespace pmf::faceoverlay::test
