// "autoaudiosink" and "autovideosink" in real pipelines: with no usable sink of their medium
// (as on a machine without sound or display) they play into a synchronised fakesink; with
// sinks registered they take the highest-ranked one that reaches READY, passing over one
// that fails; "element-added" tells the choice, which is made anew after NULL. They are sinks
// before they choose, so that a bin holding one waits for its end of stream.
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_launch.h"

#include <pmf/base/pmfbasesink.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::autodetect::test {
namespace {

using pmf::test::LaunchPipeline;

// Audio sinks of the test: one that plays, one whose device cannot be opened.
struct WorkingSink {
  PmfBaseSink parent;
};
struct WorkingSinkClass {
  PmfBaseSinkClass parent_class;
};
G_DEFINE_TYPE(WorkingSink, working_sink, PMF_TYPE_BASE_SINK)

PmfStaticPadTemplate any_sink =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

void working_sink_class_init(WorkingSinkClass *klass) {
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &any_sink);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Working audio sink", "Sink/Audio",
                                       "Plays", "Plumora developers");
}
void working_sink_init(WorkingSink *) {}

struct FailingSink {
  PmfBaseSink parent;
};
struct FailingSinkClass {
  PmfBaseSinkClass parent_class;
};
G_DEFINE_TYPE(FailingSink, failing_sink, PMF_TYPE_BASE_SINK)

PmfStateChangeReturn failing_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY)
    return PMF_STATE_CHANGE_FAILURE;
  return PMF_ELEMENT_CLASS(failing_sink_parent_class)->change_state(element, transition);
}

void failing_sink_class_init(FailingSinkClass *klass) {
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &any_sink);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Failing audio sink", "Sink/Audio",
                                       "Cannot open its device", "Plumora developers");
  PMF_ELEMENT_CLASS(klass)->change_state = failing_change_state;
}
void failing_sink_init(FailingSink *) {}

// The factory names of the children |bin| reported through "element-added".
struct AddedChildren {
  std::vector<std::string> names;
  static void on_added(PmfBin *, PmfElement *child, gpointer data) {
    PmfElementFactory *factory = pmf_element_get_factory(child);
    static_cast<AddedChildren *>(data)->names.push_back(
        pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(factory)));
  }
};

// Without a working audio source (no sound server or device here) "autoaudiosrc" plays live
// silence: PAUSED does not preroll, and the buffers that come are silent.
TEST(AutoDetect, AudioSourceFallsBackToLiveSilence) {
  pmf::test::CapturePipeline pipeline(
      "autoaudiosrc name=auto ! audio/x-raw-int, width=(int)16, depth=(int)16, rate=(int)8000, "
      "channels=(int)1");
  AddedChildren added;
  g_signal_connect(pipeline.element("auto"), "element-added", G_CALLBACK(AddedChildren::on_added),
                   &added);
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED),
            PMF_STATE_CHANGE_NO_PREROLL);
  EXPECT_EQ(added.names, std::vector<std::string>{"audiotestsrc"});
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  for (int wait = 0; wait < pmf::test::bound_count(100) && pipeline.buffers().size() < 3; ++wait)
    g_usleep(50 * 1000);
  const auto buffers = pipeline.buffers();
  ASSERT_GE(buffers.size(), 3u);
  for (const auto &buffer : buffers)
    for (guint i = 0; i < PMF_BUFFER_SIZE(buffer.get()); ++i)
      ASSERT_EQ(PMF_BUFFER_DATA(buffer.get())[i], 0) << i;
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST(AutoDetect, FallsBackToASynchronisedFakesink) {
  for (const char *description :
       {"audiotestsrc num-buffers=5 ! autoaudiosink name=sink",
        "videotestsrc num-buffers=3 ! video/x-raw-yuv,width=32,height=24 ! autovideosink "
        "name=sink"}) {
    SCOPED_TRACE(description);
    LaunchPipeline pipeline(description);
    AddedChildren added;
    g_signal_connect(pipeline.sink(), "element-added", G_CALLBACK(AddedChildren::on_added), &added);
    ASSERT_EQ(pipeline.play_to_end(), "");
    ASSERT_EQ(added.names, std::vector<std::string>{"fakesink"});
    PmfElement *kid = PMF_ELEMENT(PMF_BIN(pipeline.sink())->children->data);
    gboolean sync = FALSE;
    g_object_get(kid, "sync", &sync, nullptr);
    EXPECT_TRUE(sync);
  }
}

// A bin that takes an automatic sink in before the sink has chosen counts it as a sink: the
// end of the stream reaches the pipeline.
TEST(AutoDetect, InsideABinTheStreamEnds) {
  for (const char *description :
       {"audiotestsrc num-buffers=5 ! ( autoaudiosink name=sink )",
        "videotestsrc num-buffers=3 ! video/x-raw-yuv,width=32,height=24 ! ( autovideosink "
        "name=sink )"}) {
    SCOPED_TRACE(description);
    LaunchPipeline pipeline(description);
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
}

TEST(AutoDetect, IsASinkWithOrWithoutItsChoice) {
  LaunchPipeline pipeline("audiotestsrc num-buffers=5 ! autoaudiosink name=sink");
  auto is_sink = [&] { return PMF_OBJECT_FLAG_IS_SET(pipeline.sink(), PMF_ELEMENT_IS_SINK); };
  EXPECT_TRUE(is_sink());
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_TRUE(is_sink());
  // Back in NULL the choice is dropped, the flag stays.
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(PMF_BIN(pipeline.sink())->numchildren, 0);
  EXPECT_TRUE(is_sink());
}

TEST(AutoDetect, TakesTheBestSinkThatWorks) {
  ASSERT_TRUE(
      pmf_element_register(nullptr, "failingaudiosink", PMF_RANK_PRIMARY, failing_sink_get_type()));
  ASSERT_TRUE(pmf_element_register(nullptr, "workingaudiosink", PMF_RANK_SECONDARY,
                                   working_sink_get_type()));
  LaunchPipeline pipeline("audiotestsrc num-buffers=5 ! autoaudiosink name=sink");
  AddedChildren added;
  g_signal_connect(pipeline.sink(), "element-added", G_CALLBACK(AddedChildren::on_added), &added);
  ASSERT_EQ(pipeline.play_to_end(), "");
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(PMF_BIN(pipeline.sink())->numchildren, 0);
  // A second run chooses again.
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(added.names, (std::vector<std::string>{"workingaudiosink", "workingaudiosink"}));
}

}  // namespace
}  // namespace pmf::autodetect::test
