// The video sink base in a pipeline, its defaults, and the centring of a picture in a window.

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/video/pmfvideosink.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Runs a small subclass of the video sink base, whose render method only counts frames, and checks
// what the base adds around it. The class-init function gives the subclass its pad template,
// details and render method, and make_video_sink registers the type and builds the element for the
// first two tests. The last test needs no element: it calls the centring function on plain
// rectangles. The counter is shared by the whole process and is atomic, so a frame counted on one
// thread can be read on another.
std::atomic<int> rendered{0};

PmfFlowReturn count_render(PmfBaseSink *, PmfBuffer *) noexcept {
  ++rendered;
  return PMF_FLOW_OK;
}

void test_sink_class_init(gpointer g_class, gpointer) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, pmf_caps_new_any()));
  pmf_element_class_set_details_simple(element_class, "Test video sink", "Sink/Video",
                                       "Counts frames", "Plumora developers");
  PMF_BASE_SINK_CLASS(g_class)->render = count_render;
}

PmfElement *make_video_sink() {
  GType type =
      pmf::test::register_test_subclass(PMF_TYPE_VIDEO_SINK, "TestVideoSink", test_sink_class_init);
  return pmf::test::make_test_element(type, "videosink");
}

TEST(VideoSinkTest, DropsLateFramesAndReportsLateness) {
  // No caps reach this sink, so it shows the state an element starts with: lateness already
  // limited, and a picture size of zero until a stream sets one.
  pmf::ObjectRef<PmfElement> sink(pmf::kAdopt, make_video_sink());
  EXPECT_TRUE(pmf_base_sink_is_qos_enabled(PMF_BASE_SINK(sink.get())));
  EXPECT_EQ(pmf_base_sink_get_max_lateness(PMF_BASE_SINK(sink.get())), 20 * PMF_MSECOND);
  EXPECT_EQ(PMF_VIDEO_SINK_WIDTH(sink.get()), 0);
  EXPECT_EQ(PMF_VIDEO_SINK_HEIGHT(sink.get()), 0);
}

TEST(VideoSinkTest, RendersAStreamToItsEnd) {
  // The counter outlives a test, so a repeated run in the same process would otherwise start from
  // the earlier count.
  rendered = 0;
  PmfElement *src = pmf::test::make_test_element(pmf::test::test_src_get_type(), "src");
  g_object_set(src, "num-buffers", 5, nullptr);
  pmf::test::ElementChain chain({src, make_video_sink()});
  ASSERT_NE(chain.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  // The end-of-stream message has to be taken off the bus before the count is read, since frames
  // may still be on their way until then.
  EXPECT_TRUE(pmf::test::pop_message(chain.bus(), PMF_MESSAGE_EOS));
  EXPECT_EQ(rendered, 5);
}

// Unscaled, each side is the smaller of the two sizes and half the space left is added to the
// window's origin: 100x50 in 41x100 at (10, 20) gives 41x50 at y = 20 + (100 - 50) / 2 = 45.
// Scaled, 320x240 in 800x480 is bound by the height: 480 * 4 / 3 = 640 wide, leaving (800 - 640) /
// 2 = 80 on the left. An empty picture becomes a point at the window's centre.
TEST(VideoSinkTest, CentresRectangles) {
  struct Case {
    PmfVideoRectangle src;
    PmfVideoRectangle dst;
    gboolean scaling;
    PmfVideoRectangle result;
  };
  const Case cases[] = {
      // Without scaling: the smaller size, centred; a larger picture is cropped.
      {{0, 0, 320, 240}, {0, 0, 640, 480}, FALSE, {160, 120, 320, 240}},
      {{0, 0, 640, 480}, {0, 0, 320, 240}, FALSE, {0, 0, 320, 240}},
      {{0, 0, 640, 100}, {0, 0, 320, 240}, FALSE, {0, 70, 320, 100}},
      {{0, 0, 100, 50}, {10, 20, 41, 100}, FALSE, {10, 45, 41, 50}},
      {{0, 0, 7, 5}, {0, 0, 7, 5}, FALSE, {0, 0, 7, 5}},
      // With scaling: as large as fits, with the picture's aspect ratio.
      {{0, 0, 320, 240}, {0, 0, 800, 480}, TRUE, {80, 0, 640, 480}},
      {{0, 0, 1920, 1080}, {0, 0, 640, 480}, TRUE, {0, 60, 640, 360}},
      {{0, 0, 4, 3}, {5, 5, 400, 300}, TRUE, {5, 5, 400, 300}},
      {{0, 0, 0, 0}, {0, 0, 640, 480}, TRUE, {320, 240, 0, 0}},
  };
  for (const Case &c : cases) {
    // No expected value is -1, so a field the function leaves unwritten fails the comparison.
    PmfVideoRectangle result{-1, -1, -1, -1};
    pmf_video_sink_center_rect(c.src, c.dst, &result, c.scaling);
    SCOPED_TRACE(testing::Message() << c.src.w << "x" << c.src.h << " in " << c.dst.w << "x"
                                    << c.dst.h << (c.scaling ? " scaled" : ""));
    EXPECT_EQ(result.x, c.result.x);
    EXPECT_EQ(result.y, c.result.y);
    EXPECT_EQ(result.w, c.result.w);
    EXPECT_EQ(result.h, c.result.h);
  }
  PmfVideoRectangle r{0, 0, 1, 1};
  PMF_EXPECT_CRITICAL(pmf_video_sink_center_rect(r, r, nullptr, FALSE));
}

}  // namespace
