// "output-selector": buffers to the active pad only, events to all, switching at the next
// buffer with a segment update and, with "resend-latest", the latest buffer again.

#include "plugins/elements/pmfoutputselector.h"
#include "tests/plugins/elements/routing_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace pmf::elements::test {
namespace {

// Feeds numbered buffers into the selector and checks what each of its two branches received, item
// by item and in order. The fixture's push() derives label and timestamp from one number, so
// expected segment starts are multiples of kFrame. select() only sets a property, so a test has to
// push again before the new branch shows anything. Those tests read the recorders straight after
// pushing, while the last one runs a whole pipeline and switches pads during the flow, so it can
// check totals only.
constexpr PmfClockTime kFrame = 100 * PMF_MSECOND;

class OutputSelectorTest : public ::testing::Test {
 protected:
  // Requests the pads in index order, which makes outputs_[0] "src0" and the initially active pad.
  // Both branches and the input are in place before the state change, so tests can push at once.
  void SetUp() override {
    for (int n = 0; n < 2; ++n) {
      outputs_[n] = request_pad(selector_.get(), "src%d");
      sinks_[n] = recorders_[n].make_sink();
      link(outputs_[n].get(), sinks_[n].get());
    }
    input_ = feed(static_pad(selector_.get(), "sink").get());
    ASSERT_NE(pmf_element_set_state(selector_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }
  // Runs before the members are destroyed, so the selector goes down to NULL while its pads and
  // recorders still exist.
  void TearDown() override { pmf_element_set_state(selector_.get(), PMF_STATE_NULL); }

  // Buffer 3, for example, starts at 300 ms and lasts 100 ms, so consecutive numbers leave no gap.
  PmfFlowReturn push(guint64 number) {
    return pmf_pad_push(input_.get(), timed_buffer(number, number * kFrame, kFrame));
  }
  void select(int n) { g_object_set(selector_.get(), "active-pad", outputs_[n].get(), nullptr); }
  PmfPad *active() { return pad_property(selector_.get(), "active-pad"); }

  ElementRef selector_ = make_element(PMF_TYPE_OUTPUT_SELECTOR, "osel");
  std::array<PadRef, 2> outputs_;
  // Declared before sinks_, so the recorders outlive the pads made from them.
  std::array<StreamRecorder, 2> recorders_;
  std::array<PadRef, 2> sinks_;
  PadRef input_;
};

TEST_F(OutputSelectorTest, BuffersGoToTheFirstPadEventsToAll) {
  EXPECT_STREQ(PMF_PAD_NAME(outputs_[0].get()), "src0");
  EXPECT_STREQ(PMF_PAD_NAME(outputs_[1].get()), "src1");
  EXPECT_EQ(active(), outputs_[0].get());

  EXPECT_TRUE(pmf_pad_push_event(input_.get(), time_segment()));
  EXPECT_EQ(push(0), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(input_.get(), pmf_event_new_eos()));

  EXPECT_EQ(recorders_[0].kinds(), (std::vector<std::string>{"newsegment", "buffer 0", "eos"}));
  EXPECT_EQ(recorders_[1].kinds(), (std::vector<std::string>{"newsegment", "eos"}));
}

TEST_F(OutputSelectorTest, SwitchesAtTheNextBufferWithASegmentUpdate) {
  EXPECT_TRUE(pmf_pad_push_event(input_.get(), time_segment()));
  EXPECT_EQ(push(0), PMF_FLOW_OK);
  EXPECT_EQ(push(1), PMF_FLOW_OK);
  select(1);
  // Reading tells the pad that gets the next buffer.
  EXPECT_EQ(active(), outputs_[1].get());
  EXPECT_EQ(push(2), PMF_FLOW_OK);
  EXPECT_EQ(push(3), PMF_FLOW_OK);

  EXPECT_EQ(recorders_[0].kinds(),
            (std::vector<std::string>{"newsegment", "buffer 0", "buffer 1"}));
  std::vector<Item> items = recorders_[1].items();
  // An assertion, because the checks below index items[1] to items[3]. The first "newsegment" is
  // the one sent to all pads at the start, the second comes with the switch.
  ASSERT_EQ(recorders_[1].kinds(),
            (std::vector<std::string>{"newsegment", "newsegment", "buffer 2", "buffer 3"}));
  EXPECT_TRUE(items[1].update);
  // The update starts at buffer 2's timestamp, 200 ms, not at the time of the last buffer on the
  // old pad.
  EXPECT_EQ(items[1].start, static_cast<gint64>(2 * kFrame));
  // The running time on the new branch is the stream's.
  EXPECT_EQ(items[2].running_time, static_cast<gint64>(2 * kFrame));
  EXPECT_EQ(items[3].running_time, static_cast<gint64>(3 * kFrame));
}

TEST_F(OutputSelectorTest, ResendsTheLatestBufferOnTheNewPad) {
  g_object_set(selector_.get(), "resend-latest", TRUE, nullptr);
  EXPECT_TRUE(pmf_pad_push_event(input_.get(), time_segment()));
  EXPECT_EQ(push(0), PMF_FLOW_OK);
  EXPECT_EQ(push(1), PMF_FLOW_OK);
  select(1);
  EXPECT_EQ(push(2), PMF_FLOW_OK);

  std::vector<Item> items = recorders_[1].items();
  ASSERT_EQ(recorders_[1].kinds(),
            (std::vector<std::string>{"newsegment", "newsegment", "buffer 1", "buffer 2"}));
  // The segment has to start at the resent buffer, 100 ms. Starting at buffer 2's 200 ms would put
  // buffer 1 before the segment.
  EXPECT_EQ(items[1].start, static_cast<gint64>(kFrame));
}

TEST_F(OutputSelectorTest, SwitchingToTheActivePadChangesNothing) {
  EXPECT_TRUE(pmf_pad_push_event(input_.get(), time_segment()));
  EXPECT_EQ(push(0), PMF_FLOW_OK);
  select(0);
  EXPECT_EQ(push(1), PMF_FLOW_OK);
  // A needless switch would show up as another "newsegment" between the two buffers.
  EXPECT_EQ(recorders_[0].kinds(),
            (std::vector<std::string>{"newsegment", "buffer 0", "buffer 1"}));
}

TEST_F(OutputSelectorTest, RefusesForeignPadsAndGoesUnlinkedWithoutActivePad) {
  PadRef foreign = pmf::test::make_pad("foreign", PMF_PAD_SRC);
  PMF_EXPECT_WARNING(g_object_set(selector_.get(), "active-pad", foreign.get(), nullptr));
  EXPECT_EQ(active(), outputs_[0].get());

  pmf_element_release_request_pad(selector_.get(), outputs_[0].get());
  // The remaining pad does not take over by itself, so the next push has nowhere to go until
  // select(1).
  EXPECT_EQ(active(), nullptr);
  EXPECT_EQ(push(0), PMF_FLOW_NOT_LINKED);
  select(1);
  EXPECT_EQ(push(1), PMF_FLOW_OK);
  // Buffer 0 is dropped, not kept for the new pad. No segment was pushed in this test, so the
  // switch sends no update either.
  EXPECT_EQ(recorders_[1].kinds(), (std::vector<std::string>{"buffer 1"}));
}

TEST(OutputSelectorPipelineTest, EveryBufferReachesOneBranchWhileSwitching) {
  Pipeline pipeline;
  PmfElement *src = pipeline.add(pmf::test::test_src_get_type(), "src");
  PmfElement *selector = pipeline.add(PMF_TYPE_OUTPUT_SELECTOR, "osel");
  PmfElement *first = pipeline.add(pmf::test::test_sink_get_type(), "first");
  PmfElement *second = pipeline.add(pmf::test::test_sink_get_type(), "second");
  g_object_set(src, "num-buffers", 2000, nullptr);
  ASSERT_TRUE(pmf_element_link(src, selector));
  ASSERT_TRUE(pmf_element_link(selector, first));
  ASSERT_TRUE(pmf_element_link(selector, second));
  // Looked up after linking, since linking is what requests the selector's source pads.
  PadRef pads[] = {static_pad(selector, "src0"), static_pad(selector, "src1")};

  ASSERT_NE(pipeline.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  // End of stream reaches both sinks, so watching the first is enough. The bound ends the loop
  // after 20000 rounds of at least 200 µs, about 4 s, if it never comes.
  for (int n = 0; n < 20000 && !pmf::test::test_sink_get_stats(first).eos; ++n) {
    g_object_set(selector, "active-pad", pads[n % 2].get(), nullptr);
    g_usleep(200);
  }
  EXPECT_EQ(describe(pipeline.wait_end().get()), "eos");
  pmf::test::TestSinkStats stats[] = {pmf::test::test_sink_get_stats(first),
                                      pmf::test::test_sink_get_stats(second)};
  // How the buffers split depends on timing, so only the sum is fixed: a lost buffer lowers it,
  // one sent to both branches raises it.
  EXPECT_EQ(stats[0].buffers + stats[1].buffers, 2000u);
  EXPECT_TRUE(stats[0].eos && stats[1].eos);
}

}  // namespace
}  // namespace pmf::elements::test
