// "funnel": inputs with their own segments merged into one stream in running time, end of
// stream once all inputs ended, flushing, and two real sources merged in a pipeline.

#include "plugins/elements/pmffunnel.h"
#include "tests/plugins/elements/routing_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pmf::elements::test {
namespace {

// Drives a funnel by hand: two feeding pads push events and buffers into requested inputs, and a
// recorder linked to the output notes what comes out, in order. The fixture takes the funnel to
// PAUSED before a test pushes anything and back to NULL afterwards. Tests look at the record
// straight after a push, without waiting, so the order of the pushes decides the expected order of
// the items. The pipeline test does without the fixture and merges two sources into a sink that
// counts.
class FunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    output_ = recorder_.make_sink();
    link(static_pad(funnel_.get(), "src").get(), output_.get());
    // The request order fixes the numbering: input(0) feeds "sink0" and input(1) feeds "sink1".
    for (int n = 0; n < 2; ++n)
      inputs_.push_back(feed(request_pad(funnel_.get(), "sink%d").get()));
    ASSERT_NE(pmf_element_set_state(funnel_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }
  // TearDown() runs before the members are destroyed, so the funnel is stopped while the pads
  // linked to it still exist.
  void TearDown() override { pmf_element_set_state(funnel_.get(), PMF_STATE_NULL); }

  PmfPad *input(int n) { return inputs_[n].get(); }

  ElementRef funnel_ = make_element(PMF_TYPE_FUNNEL, "funnel");
  StreamRecorder recorder_;
  PadRef output_;
  std::vector<PadRef> inputs_;
};

TEST_F(FunnelTest, RequestedPadsAreNumberedInOrder) {
  EXPECT_STREQ(PMF_PAD_NAME(PMF_PAD_PEER(input(0))), "sink0");
  EXPECT_STREQ(PMF_PAD_NAME(PMF_PAD_PEER(input(1))), "sink1");
}

TEST_F(FunnelTest, TimestampsBecomeRunningTimeInOneSegment) {
  EXPECT_TRUE(pmf_pad_push_event(input(0), time_segment(0)));
  EXPECT_TRUE(pmf_pad_push_event(input(1), time_segment(5 * PMF_SECOND, 9 * PMF_SECOND)));
  EXPECT_EQ(pmf_pad_push(input(0), timed_buffer(0, 10 * PMF_MSECOND)), PMF_FLOW_OK);
  // Running time is the timestamp less the segment's start: 5.020 s - 5 s = 20 ms, which lies
  // between the 10 ms and 30 ms buffers of the other input.
  EXPECT_EQ(pmf_pad_push(input(1), timed_buffer(1, 5 * PMF_SECOND + 20 * PMF_MSECOND)),
            PMF_FLOW_OK);
  // Before the second input's segment: dropped.
  EXPECT_EQ(pmf_pad_push(input(1), timed_buffer(2, 4 * PMF_SECOND)), PMF_FLOW_OK);
  EXPECT_EQ(pmf_pad_push(input(0), timed_buffer(3, 30 * PMF_MSECOND)), PMF_FLOW_OK);

  std::vector<Item> items = recorder_.items();
  ASSERT_EQ(recorder_.kinds(),
            (std::vector<std::string>{"newsegment", "buffer 0", "buffer 1", "buffer 3"}));
  // Neither the 5 s nor the 9 s of the second input's segment shows in the output's segment.
  EXPECT_EQ(items[0].start, 0);
  EXPECT_EQ(items[0].stop, -1);
  EXPECT_EQ(items[1].timestamp, 10 * PMF_MSECOND);
  EXPECT_EQ(items[2].timestamp, 20 * PMF_MSECOND);
  EXPECT_EQ(items[3].timestamp, 30 * PMF_MSECOND);
}

TEST_F(FunnelTest, EndOfStreamOnceEveryInputEnded) {
  EXPECT_TRUE(pmf_pad_push_event(input(0), pmf_event_new_eos()));
  EXPECT_EQ(recorder_.size(), 0u);
  EXPECT_TRUE(pmf_pad_push_event(input(1), pmf_event_new_eos()));
  // No input sent a segment or a buffer, yet a segment still goes out ahead of the end of stream.
  EXPECT_EQ(recorder_.kinds(), (std::vector<std::string>{"newsegment", "eos"}));
}

TEST_F(FunnelTest, ReleasingTheLastRunningInputEndsTheStream) {
  // This input never gets an end of stream, so it alone keeps the output open until it is
  // released.
  PadRef third = request_pad(funnel_.get(), "sink%d");
  EXPECT_TRUE(pmf_pad_push_event(input(0), pmf_event_new_eos()));
  EXPECT_TRUE(pmf_pad_push_event(input(1), pmf_event_new_eos()));
  EXPECT_EQ(recorder_.size(), 0u);
  pmf_element_release_request_pad(funnel_.get(), third.get());
  EXPECT_EQ(recorder_.kinds(), (std::vector<std::string>{"newsegment", "eos"}));
}

TEST_F(FunnelTest, FlushingStartsANewSegmentAndEndOfStream) {
  EXPECT_TRUE(pmf_pad_push_event(input(0), time_segment()));
  EXPECT_EQ(pmf_pad_push(input(0), timed_buffer(0, 0)), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(input(0), pmf_event_new_eos()));
  EXPECT_TRUE(pmf_pad_push_event(input(0), pmf_event_new_flush_start()));
  EXPECT_TRUE(pmf_pad_push_event(input(0), pmf_event_new_flush_stop()));
  EXPECT_TRUE(pmf_pad_push_event(input(0), time_segment(PMF_SECOND)));
  EXPECT_EQ(pmf_pad_push(input(0), timed_buffer(1, PMF_SECOND)), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(input(1), pmf_event_new_eos()));
  // The flush must make the funnel forget that input 0 had ended. Otherwise the end of stream on
  // input 1 would have completed the set and added a seventh item here.
  EXPECT_EQ(recorder_.size(), 6u);
  EXPECT_TRUE(pmf_pad_push_event(input(0), pmf_event_new_eos()));

  EXPECT_EQ(recorder_.kinds(),
            (std::vector<std::string>{"newsegment", "buffer 0", "flush-start", "flush-stop",
                                      "newsegment", "buffer 1", "eos"}));
  // The new segment starts at 1 s, so the buffer stamped 1 s comes out at 1 s - 1 s = 0.
  EXPECT_EQ(recorder_.buffers()[1].timestamp, 0u);
}

TEST(FunnelPipelineTest, MergesTwoSourcesIntoOneStream) {
  Pipeline pipeline;
  PmfElement *first = pipeline.add(pmf::test::test_src_get_type(), "first");
  PmfElement *second = pipeline.add(pmf::test::test_src_get_type(), "second");
  PmfElement *funnel = pipeline.add(PMF_TYPE_FUNNEL, "funnel");
  PmfElement *sink = pipeline.add(pmf::test::test_sink_get_type(), "sink");
  g_object_set(first, "num-buffers", 300, nullptr);
  g_object_set(second, "num-buffers", 200, nullptr);
  ASSERT_TRUE(pmf_element_link(first, funnel));
  ASSERT_TRUE(pmf_element_link(second, funnel));
  ASSERT_TRUE(pmf_element_link(funnel, sink));

  ASSERT_NE(pipeline.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  pmf::test::MessageRef end = pipeline.wait_end();
  EXPECT_EQ(describe(end.get()), "eos");
  pmf::test::TestSinkStats stats = pmf::test::test_sink_get_stats(sink);
  // 300 + 200 buffers, none lost. How the two sources interleave is left open, as it depends on
  // their timing.
  EXPECT_EQ(stats.buffers, 500u);
  EXPECT_EQ(std::count(stats.events.begin(), stats.events.end(), PMF_EVENT_EOS), 1);
  EXPECT_EQ(std::count(stats.events.begin(), stats.events.end(), PMF_EVENT_NEWSEGMENT), 1);
}

}  // namespace
}  // namespace pmf::elements::test
