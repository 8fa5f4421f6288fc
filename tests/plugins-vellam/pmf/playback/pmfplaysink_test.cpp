// The play sink in a pipeline: video from a test source through the video converter bin into
// the video sink, subtitles next to it going to "text-sink" when one is set, else (without a
// subtitle overlay in the tree) to a stand-in sink that does not hold the preroll. The cases
// that play run with the video sink the test gives and with the default one.

#include "plugins-vellam/pmf/playback/pmfplaysink.h"

#include "tests/plugins-vellam/pmf/playback/auto_sinks.h"

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/app/pmfappsrc.h>

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>

#include <memory>
#include <string>

namespace {

using pmf::ObjectRef;
using pmf::playback::testing::AutoSinkChoices;
using pmf::playback::testing::Sinks;

ObjectRef<PmfElement> capture_sink() {
  return ObjectRef<PmfElement>(
      pmf::kAdopt, pmf::test::make_test_element(pmf::test::test_capture_sink_get_type(), nullptr));
}

// videotestsrc and a text source feeding a play sink; |text_sink| set when given. With the
// given sinks the video goes into a capture sink of the stage's own, else into the one the
// default sink chooses.
struct Stage {
  ObjectRef<PmfElement> pipeline{pmf::kAdopt, pmf_pipeline_new(nullptr)};
  PmfElement *playsink = PMF_ELEMENT(g_object_new(PMF_TYPE_PLAY_SINK, nullptr));
  PmfElement *video = pmf_element_factory_make("videotestsrc", nullptr);
  PmfElement *text = pmf_element_factory_make("appsrc", nullptr);
  ObjectRef<PmfElement> video_sink;
  std::unique_ptr<AutoSinkChoices> chosen;  // with the default sinks

  explicit Stage(Sinks sinks, PmfElement *text_sink) {
    pmf_object_ref_sink(pipeline.get());
    g_object_set(video, "num-buffers", 3, nullptr);
    pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string("text/plain"));
    g_object_set(text, "caps", caps.get(), "format", PMF_FORMAT_TIME, nullptr);
    if (sinks == Sinks::kGiven) {
      video_sink = capture_sink();
      g_object_set(playsink, "video-sink", video_sink.get(), nullptr);
    } else {
      chosen = std::make_unique<AutoSinkChoices>(playsink, AutoSinkChoices::Probe{},
                                                 AutoSinkChoices::Probe{});
    }
    if (text_sink)
      g_object_set(playsink, "text-sink", text_sink, nullptr);
    pmf_bin_add_many(PMF_BIN(pipeline.get()), playsink, video, text, nullptr);
    // Video first, so that the text pad knows there is video to put it on.
    for (const auto &[src, name] : {std::pair{video, "video_sink"}, std::pair{text, "text_sink"}}) {
      PmfPad *sinkpad = pmf_element_get_request_pad(playsink, name);
      EXPECT_NE(sinkpad, nullptr) << name;
      ObjectRef<PmfPad> srcpad(pmf::kAdopt, pmf_element_get_static_pad(src, "src"));
      EXPECT_EQ(pmf_pad_link(srcpad.get(), sinkpad), PMF_PAD_LINK_OK) << name;
      pmf_object_unref(sinkpad);
    }
  }
  ~Stage() { pmf_element_set_state(pipeline.get(), PMF_STATE_NULL); }

  // What the video sink rendered (the one the default sink chose, when it chose one).
  std::vector<pmf::MiniObjectRef<PmfBuffer>> video_buffers() const {
    if (video_sink)
      return pmf::test::test_capture_sink_buffers(video_sink.get());
    const auto chosen_sinks = chosen->video();
    EXPECT_EQ(chosen_sinks.size(), 1u);
    if (chosen_sinks.empty())
      return {};
    return pmf::test::test_capture_sink_buffers(chosen_sinks[0].get());
  }

  void push_text(const char *words, PmfClockTime ts) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(strlen(words)));
    memcpy(PMF_BUFFER_DATA(buffer), words, strlen(words));
    PMF_BUFFER_TIMESTAMP(buffer) = ts;
    PMF_BUFFER_DURATION(buffer) = PMF_SECOND;
    EXPECT_EQ(pmf_app_src_push_buffer(PMF_APP_SRC(text), buffer), PMF_FLOW_OK);
  }
  bool play_to_end() {
    if (pmf_element_set_state(pipeline.get(), PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
      return false;
    ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_element_get_bus(pipeline.get()));
    auto message = pmf::test::pop_message(
        bus.get(), static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR),
        10 * PMF_SECOND);
    return message && PMF_MESSAGE_TYPE(message.get()) == PMF_MESSAGE_EOS;
  }
  // The factory names of the play sink's children.
  std::string children() {
    std::string out;
    for (GList *l = PMF_BIN(playsink)->children; l; l = l->next) {
      PmfElementFactory *f = pmf_element_get_factory(PMF_ELEMENT(l->data));
      if (f)
        out += std::string(PMF_PLUGIN_FEATURE_NAME(f)) + " ";
    }
    return out;
  }
};

class PlaySink : public ::testing::TestWithParam<Sinks> {};
INSTANTIATE_TEST_SUITE_P(Sinks, PlaySink, ::testing::Values(Sinks::kGiven, Sinks::kDefault),
                         [](const ::testing::TestParamInfo<Sinks> &info) {
                           return pmf::playback::testing::sinks_name(info.param);
                         });

TEST_P(PlaySink, TextGoesToTheTextSinkBesideTheVideo) {
  auto text_sink = capture_sink();
  Stage stage(GetParam(), text_sink.get());
  ASSERT_EQ(pmf_element_set_state(stage.pipeline.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);
  stage.push_text("one", 0);
  stage.push_text("two", PMF_SECOND);
  EXPECT_EQ(pmf_app_src_end_of_stream(PMF_APP_SRC(stage.text)), PMF_FLOW_OK);
  ASSERT_TRUE(stage.play_to_end());
  EXPECT_EQ(stage.video_buffers().size(), 3u);
  const auto text = pmf::test::test_capture_sink_buffers(text_sink.get());
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(text[1].get())), 3), "two");
  EXPECT_EQ(stage.children().find("subtitleoverlay"), std::string::npos);
}

TEST_P(PlaySink, WithoutOverlayOrTextSinkTheVideoStillPlays) {
  if (PmfElementFactory *overlay = pmf_element_factory_find("subtitleoverlay")) {
    pmf_object_unref(overlay);
    GTEST_SKIP() << "the tree has a subtitle overlay";
  }
  Stage stage(GetParam(), nullptr);
  EXPECT_NE(stage.children().find("fakesink"), std::string::npos) << stage.children();
  // No text at all: the stand-in sink does not hold the preroll.
  EXPECT_EQ(pmf_app_src_end_of_stream(PMF_APP_SRC(stage.text)), PMF_FLOW_WRONG_STATE);
  ASSERT_NE(pmf_element_set_state(stage.pipeline.get(), PMF_STATE_PAUSED),
            PMF_STATE_CHANGE_FAILURE);
  PmfState state;
  EXPECT_EQ(pmf_element_get_state(stage.pipeline.get(), &state, nullptr,
                                  pmf::test::bound(5 * PMF_SECOND)),
            PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(pmf_app_src_end_of_stream(PMF_APP_SRC(stage.text)), PMF_FLOW_OK);
  ASSERT_TRUE(stage.play_to_end());
  EXPECT_EQ(stage.video_buffers().size(), 3u);
}

TEST(PlaySink, OneRequestPadOfEachKind) {
  ObjectRef<PmfElement> playsink(
      pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_PLAY_SINK, nullptr))));
  auto sink = capture_sink();
  g_object_set(playsink.get(), "audio-sink", sink.get(), nullptr);
  PmfPad *first = pmf_element_get_request_pad(playsink.get(), "audio_sink");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(PMF_OBJECT_NAME(first), "audio_sink");
  ObjectRef<PmfElement> held;
  g_object_get(playsink.get(), "audio-sink", &held, nullptr);
  EXPECT_EQ(held.get(), sink.get());
  EXPECT_EQ(pmf_element_get_request_pad(playsink.get(), "audio_sink"), nullptr);
  pmf_element_release_request_pad(playsink.get(), first);
  pmf_object_unref(first);
  // Released, the chain is gone and the sink is free to be used again.
  EXPECT_EQ(PMF_OBJECT_PARENT(sink.get()), nullptr);
  PmfPad *again = pmf_element_get_request_pad(playsink.get(), "audio_sink");
  ASSERT_NE(again, nullptr);
  pmf_object_unref(again);
}

}  // namespace
