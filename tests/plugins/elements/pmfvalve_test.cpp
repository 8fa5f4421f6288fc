// "valve": open, data and events pass; closed, they stop there and upstream is told all is
// well; the first buffer after reopening is a discontinuity.

#include "plugins/elements/pmfvalve.h"
#include "tests/plugins/elements/routing_fixture.h"

#include <gtest/gtest.h>

namespace pmf::elements::test {
namespace {

// Runs one valve element between a feeding pad and a recording sink pad, both driven from the
// test's own thread. SetUp links the two ends and then brings the valve to PAUSED, before a test
// pushes anything. Tests toggle "drop" between pushes, then compare the flow results seen upstream
// with what the recorder kept downstream.
class ValveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    output_ = recorder_.make_sink();
    link(static_pad(valve_.get(), "src").get(), output_.get());
    input_ = feed(static_pad(valve_.get(), "sink").get());
    ASSERT_NE(pmf_element_set_state(valve_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }
  void TearDown() override { pmf_element_set_state(valve_.get(), PMF_STATE_NULL); }

  void set_drop(bool drop) { g_object_set(valve_.get(), "drop", drop, nullptr); }
  PmfFlowReturn push(guint64 number) {
    // The number serves as both offset and time: push(3) sends offset 3 at 3 seconds, recorded as
    // "buffer 3".
    return pmf_pad_push(input_.get(), timed_buffer(number, number * PMF_SECOND));
  }

  ElementRef valve_ = make_element(PMF_TYPE_VALVE, "valve");
  StreamRecorder recorder_;
  PadRef output_;
  PadRef input_;
};

TEST_F(ValveTest, DropsWhileClosedAndMarksTheFirstBufferAfterwards) {
  gboolean drop = TRUE;
  g_object_get(valve_.get(), "drop", &drop, nullptr);
  EXPECT_FALSE(drop);

  EXPECT_TRUE(pmf_pad_push_event(input_.get(), time_segment()));
  EXPECT_EQ(push(0), PMF_FLOW_OK);
  set_drop(true);
  EXPECT_EQ(push(1), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(input_.get(), pmf_event_new_tag(pmf_tag_list_new())));
  EXPECT_EQ(push(2), PMF_FLOW_OK);
  set_drop(false);
  EXPECT_EQ(push(3), PMF_FLOW_OK);
  EXPECT_EQ(push(4), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(input_.get(), pmf_event_new_eos()));

  // Every push returned success, so only this list shows that buffers 1 and 2 and the tag event
  // were dropped.
  EXPECT_EQ(recorder_.kinds(),
            (std::vector<std::string>{"newsegment", "buffer 0", "buffer 3", "buffer 4", "eos"}));
  std::vector<Item> buffers = recorder_.buffers();
  ASSERT_EQ(buffers.size(), 3u);
  EXPECT_FALSE(buffers[0].discont);
  // Index 1 is buffer 3, the first after reopening; buffer 4 must be unmarked again.
  EXPECT_TRUE(buffers[1].discont);
  EXPECT_FALSE(buffers[2].discont);
}

TEST_F(ValveTest, AllocatesDownstreamOnlyWhileOpen) {
  pmf_pad_set_bufferalloc_function(
      output_.get(), [](PmfPad *, guint64, guint size, PmfCaps *, PmfBuffer **buf) noexcept {
        *buf = pmf_buffer_new_and_alloc(size);
        // The 42 marks buffers allocated by this sink pad, so their origin can be checked below.
        PMF_BUFFER_OFFSET_END(*buf) = 42;
        return PMF_FLOW_OK;
      });
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "closed" : "open");
    set_drop(drop);
    PmfBuffer *buffer = nullptr;
    ASSERT_EQ(pmf_pad_alloc_buffer(input_.get(), 0, 8, nullptr, &buffer), PMF_FLOW_OK);
    BufferRef held(pmf::kAdopt, buffer);
    // Checks both ways: open needs the mark, closed needs a successful allocation without it.
    EXPECT_EQ(PMF_BUFFER_OFFSET_END(buffer) == 42, !drop);
  }
}

}  // namespace
}  // namespace pmf::elements::test
