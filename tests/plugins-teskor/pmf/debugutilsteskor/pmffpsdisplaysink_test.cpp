// fpsdisplaysink around a fakesink: every frame counted as rendered, the rates written into
// "last-message" (and the overlay, a "textoverlay" child) while playing; frames the sink
// reports late counted as dropped; without "text-overlay" the frames go to the sink directly.
#include "tests/support/pmf_test_launch.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::debugutilsteskor::test {
namespace {

constexpr char kFrames[] = "video/x-raw-yuv,format=(fourcc)I420,width=64,height=48,framerate=50/1";

// A fakesink with |properties| set, as fpsdisplaysink's "video-sink" of |display|.
void give_fakesink(PmfElement *display, const char *properties = "") {
  PmfElement *fakesink = pmf_element_factory_make("fakesink", "fake");
  ASSERT_NE(fakesink, nullptr);
  if (*properties) {
    gchar **pairs = g_strsplit(properties, " ", -1);
    for (gchar **pair = pairs; *pair; pair++) {
      gchar **kv = g_strsplit(*pair, "=", 2);
      pmf_util_set_object_arg(G_OBJECT(fakesink), kv[0], kv[1]);
      g_strfreev(kv);
    }
    g_strfreev(pairs);
  }
  g_object_set(display, "video-sink", fakesink, nullptr);
}

guint uint_property(PmfElement *element, const char *name) {
  guint value = 0;
  g_object_get(element, name, &value, nullptr);
  return value;
}

bool has_child(PmfElement *bin, const char *factory) {
  bool found = false;
  PmfIterator *it = pmf_bin_iterate_elements(PMF_BIN(bin));
  gpointer item = nullptr;
  while (pmf_iterator_next(it, &item) == PMF_ITERATOR_OK) {
    PmfElementFactory *f = pmf_element_get_factory(PMF_ELEMENT(item));
    found =
        found || (f && g_strcmp0(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(f)), factory) == 0);
    pmf_object_unref(item);
  }
  pmf_iterator_free(it);
  return found;
}

TEST(FpsDisplaySink, CountsFramesAndWritesTheRates) {
  // 25 frames at 50 per second, in step with the clock: half a second.
  pmf::test::LaunchPipeline p(std::string("videotestsrc num-buffers=25 ! ") + kFrames +
                              " ! fpsdisplaysink name=sink fps-update-interval=100");
  give_fakesink(p.sink());
  ASSERT_EQ(p.play_to_end(), "");
  EXPECT_EQ(uint_property(p.sink(), "frames-rendered"), 25u);
  EXPECT_EQ(uint_property(p.sink(), "frames-dropped"), 0u);
  EXPECT_TRUE(has_child(p.sink(), "textoverlay"));
  EXPECT_TRUE(has_child(p.sink(), "fakesink"));
  gchar *message = nullptr;
  g_object_get(p.sink(), "last-message", &message, nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(std::string(message).rfind("rendered: ", 0), 0u) << message;
  EXPECT_NE(std::string(message).find(", dropped: 0, current: "), std::string::npos) << message;
  g_free(message);
}

TEST(FpsDisplaySink, WithoutOverlayFramesGoStraightToTheSink) {
  pmf::test::LaunchPipeline p(std::string("videotestsrc num-buffers=7 ! ") + kFrames +
                              " ! fpsdisplaysink name=sink text-overlay=false sync=false");
  give_fakesink(p.sink());
  ASSERT_EQ(p.play_to_end(), "");
  EXPECT_EQ(uint_property(p.sink(), "frames-rendered"), 7u);
  EXPECT_FALSE(has_child(p.sink(), "textoverlay"));
  gboolean sync = TRUE;
  PmfElement *fake = pmf_bin_get_by_name(PMF_BIN(p.sink()), "fake");
  ASSERT_NE(fake, nullptr);
  g_object_get(fake, "sync", &sync, nullptr);
  EXPECT_FALSE(sync);
  pmf_object_unref(fake);
}

TEST(FpsDisplaySink, FramesReportedLateCountAsDropped) {
  // Each frame takes 40 ms upstream but lasts 20 ms: the sink falls behind.
  pmf::test::LaunchPipeline p(std::string("videotestsrc num-buffers=10 ! ") + kFrames +
                              " ! identity sleep-time=40000 ! fpsdisplaysink name=sink "
                              "text-overlay=false");
  give_fakesink(p.sink(), "qos=true");
  ASSERT_EQ(p.play_to_end(), "");
  const guint rendered = uint_property(p.sink(), "frames-rendered");
  const guint dropped = uint_property(p.sink(), "frames-dropped");
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(rendered + dropped, 10u);
}

}  // namespace
}  // namespace pmf::debugutilsteskor::test
