// "fakesink": handoffs of prerolled and rendered buffers, the end of the stream after
// "num-buffers", and state changes failed on purpose.

#include "plugins/elements/pmffakesink.h"

#include "tests/plugins/elements/element_pipeline.h"
#include "tests/support/pmf_case_name.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pmf::test::ElementPipeline;
using pmf::test::HandoffCollector;
using pmf::test::make_fake_src;
using pmf::test::make_test_element;

// The sink is tested in two settings. Behind a fakesrc in a pipeline, a HandoffCollector attached
// before the run records what the sink hands off, and the run must finish with "eos". Alone, with
// only a bus, it is moved from state to state by hand to see that the chosen change fails and
// posts an error. This first case needs neither and reads the defaults of a fresh element.
TEST(FakeSinkTest, DefaultsDoNotSyncAndReport) {
  pmf::ObjectRef<PmfElement> sink(pmf::kAdopt, make_test_element(PMF_TYPE_FAKE_SINK, nullptr));
  // All start as TRUE, the opposite of what is expected, so a property that was not written would
  // show.
  gboolean sync = TRUE, silent = TRUE, handoffs = TRUE;
  g_object_get(sink.get(), "sync", &sync, "silent", &silent, "signal-handoffs", &handoffs, nullptr);
  EXPECT_FALSE(sync);
  EXPECT_FALSE(silent);
  EXPECT_FALSE(handoffs);
}

// The first of the four buffers is handed off twice, once as the preroll and once when rendered,
// which gives one preroll and four rendered buffers.
TEST(FakeSinkTest, HandsOffThePrerollBufferAndEveryRenderedBufferWithItsPad) {
  PmfElement *sink = make_test_element(PMF_TYPE_FAKE_SINK, "sink");
  HandoffCollector collector(sink);
  pmf::ObjectRef<PmfPad> sinkpad(pmf::kAdopt, pmf_element_get_static_pad(sink, "sink"));
  ElementPipeline pipeline({make_fake_src(4), sink});
  ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  EXPECT_EQ(collector.prerolls(), 1u);
  EXPECT_EQ(collector.buffers().size(), 4u);
  EXPECT_EQ(collector.pads(), std::vector<PmfPad *>(4, sinkpad.get()));

  gchar *message = nullptr;
  g_object_get(sink, "last-message", &message, nullptr);
  pmf::GCharPtr held(message);
  ASSERT_TRUE(message);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  // The end-of-stream event comes after the last buffer, so its report is the one left.
  EXPECT_EQ(std::string(message).rfind("event   ******* (sink:sink) E (type: eos", 0), 0u)
      << message;
}

// The source has no limit of its own, so the stream can end only because the sink stops it after
// three buffers.
TEST(FakeSinkTest, EndsTheStreamAfterNumBuffers) {
  PmfElement *sink = make_test_element(PMF_TYPE_FAKE_SINK, "sink");
  g_object_set(sink, "num-buffers", 3, nullptr);
  HandoffCollector collector(sink);
  ElementPipeline pipeline({make_fake_src(-1), sink});
  ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  EXPECT_EQ(collector.buffers().size(), 3u);
}

struct StateErrorCase {
  const char *name;
  PmfFakeSinkStateError state_error;
  PmfState from;  // reached first
  PmfState to;    // the change that fails
};

// Googletest finds this by the argument's type, so it must stay in the namespace of
// StateErrorCase. Failures then show the case's name instead of raw bytes.
void PrintTo(const StateErrorCase &c, std::ostream *os) {
  *os << c.name;
}

class FakeSinkStateErrorTest : public testing::TestWithParam<StateErrorCase> {};

TEST_P(FakeSinkStateErrorTest, FailsTheChosenStateChangeWithAnError) {
  const StateErrorCase &c = GetParam();
  pmf::ObjectRef<PmfElement> sink(pmf::kAdopt, make_test_element(PMF_TYPE_FAKE_SINK, "sink"));
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_bus_new());
  pmf_element_set_bus(sink.get(), bus.get());
  // No buffer ever arrives here. Without this, the change to PAUSED would wait for a preroll.
  g_object_set(sink.get(), "async", FALSE, nullptr);
  ASSERT_NE(pmf_element_set_state(sink.get(), c.from), PMF_STATE_CHANGE_FAILURE);
  // Set only after the starting state is reached, so that the changes on the way there cannot be
  // the ones that fail.
  g_object_set(sink.get(), "state-error", c.state_error, nullptr);

  EXPECT_EQ(pmf_element_set_state(sink.get(), c.to), PMF_STATE_CHANGE_FAILURE);
  pmf::test::MessageRef error = pmf::test::pop_message(bus.get(), PMF_MESSAGE_ERROR, 0);
  ASSERT_TRUE(error);
  pmf::GErrorPtr gerror = pmf::test::error_of(error.get());
  EXPECT_TRUE(g_error_matches(gerror.get(), PMF_CORE_ERROR, PMF_CORE_ERROR_STATE_CHANGE));

  // Cleared before the sink is shut down. In the "ready_to_null" case, the change to NULL below
  // would otherwise be the very one chosen to fail.
  g_object_set(sink.get(), "state-error", PMF_FAKE_SINK_STATE_ERROR_NONE, nullptr);
  pmf_element_set_state(sink.get(), PMF_STATE_NULL);
  pmf_element_set_bus(sink.get(), nullptr);
}

// Covers the three steps up from NULL to PLAYING and the three back down. Each case spans a single
// step, so the failure can come from no other change.
INSTANTIATE_TEST_SUITE_P(
    Transitions, FakeSinkStateErrorTest,
    testing::Values(StateErrorCase{"null_to_ready", PMF_FAKE_SINK_STATE_ERROR_NULL_READY,
                                   PMF_STATE_NULL, PMF_STATE_READY},
                    StateErrorCase{"ready_to_paused", PMF_FAKE_SINK_STATE_ERROR_READY_PAUSED,
                                   PMF_STATE_READY, PMF_STATE_PAUSED},
                    StateErrorCase{"paused_to_playing", PMF_FAKE_SINK_STATE_ERROR_PAUSED_PLAYING,
                                   PMF_STATE_PAUSED, PMF_STATE_PLAYING},
                    StateErrorCase{"playing_to_paused", PMF_FAKE_SINK_STATE_ERROR_PLAYING_PAUSED,
                                   PMF_STATE_PLAYING, PMF_STATE_PAUSED},
                    StateErrorCase{"paused_to_ready", PMF_FAKE_SINK_STATE_ERROR_PAUSED_READY,
                                   PMF_STATE_PAUSED, PMF_STATE_READY},
                    StateErrorCase{"ready_to_null", PMF_FAKE_SINK_STATE_ERROR_READY_NULL,
                                   PMF_STATE_READY, PMF_STATE_NULL}),
    pmf::test::CaseName());

}  // namespace
