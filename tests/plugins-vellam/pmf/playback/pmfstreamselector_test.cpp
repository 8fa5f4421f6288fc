// The player bins' stream selector between test pads: the active pad's stream passes and the
// others of its group are dropped, a later group's pad waits for the active pad's end and
// then goes on in running time where it ended, and end of stream is held until no later
// group can come.

#include "plugins-vellam/pmf/playback/pmfstreamselector.h"

#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_threads.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using pmf::test::PadRef;

// Feeds a stream selector by hand from test source pads and checks what reaches a recording sink
// linked to its src pad. The fixture takes the element to PAUSED with the sink linked; each test
// then adds its inputs, whose open-ended time segment goes in ahead of their buffers. Two probes
// on the sink share one segment and one list under a mutex, so a buffer's running time is worked
// out from the segment in force when it arrives. A push that is expected to block runs in its own
// thread, which is joined after the event or state change that should release it.
struct Upstream {
  PadRef src;
  PmfPad *sink;  // the selector's, held by it
};

class StreamSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The new object's reference is floating; sinking it makes it a full one, which kAdopt takes
    // over without adding another.
    selector_ = pmf::ObjectRef<PmfElement>(
        pmf::kAdopt,
        PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_STREAM_SELECTOR, nullptr))));
    sink_ = recorder_.make_sink();
    // Both probes are set before any input exists, so the first segment and buffer are seen too.
    pmf_pad_add_event_probe(sink_.get(), G_CALLBACK(on_event), this);
    pmf_pad_add_buffer_probe(sink_.get(), G_CALLBACK(on_buffer), this);
    pmf_segment_init(&segment_, PMF_FORMAT_TIME);
    pmf::ObjectRef<PmfPad> src(pmf::kAdopt, pmf_element_get_static_pad(selector_.get(), "src"));
    ASSERT_EQ(pmf_pad_link(src.get(), sink_.get()), PMF_PAD_LINK_OK);
    ASSERT_EQ(pmf_element_set_state(selector_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  }
  // An element has to be back in NULL before its last reference is dropped.
  void TearDown() override { pmf_element_set_state(selector_.get(), PMF_STATE_NULL); }

  Upstream add_input(guint group) {
    Upstream in;
    in.src = pmf::test::make_pad("up", PMF_PAD_SRC);
    in.sink = pmf_stream_selector_request_group_pad(PMF_STREAM_SELECTOR(selector_.get()), group);
    EXPECT_EQ(pmf_pad_link(in.src.get(), in.sink), PMF_PAD_LINK_OK);
    pmf_pad_set_active(in.src.get(), TRUE);
    EXPECT_TRUE(pmf_pad_push_event(
        in.src.get(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
    return in;
  }
  static PmfFlowReturn push(const Upstream &in, guint64 number, PmfClockTime ts) {
    PmfBuffer *buffer = pmf::test::numbered_buffer(number);
    PMF_BUFFER_TIMESTAMP(buffer) = ts;
    // The duration decides where the next group goes on: a last buffer at 100 ms that lasts 100 ms
    // ends its group at 200 ms.
    PMF_BUFFER_DURATION(buffer) = 100 * PMF_MSECOND;
    return pmf_pad_push(in.src.get(), buffer);
  }
  std::vector<std::string> buffers() {
    std::vector<std::string> out;
    for (const std::string &item : recorder_.items()) {
      // A search from the end limited to position 0 matches a prefix only, so items such as "eos"
      // are left out.
      if (item.rfind("buffer", 0) == 0)
        out.push_back(item);
    }
    return out;
  }
  int count(const std::string &name) {
    int n = 0;
    for (const std::string &item : recorder_.items())
      n += item == name;
    return n;
  }
  std::vector<PmfClockTime> running_times() {
    std::lock_guard<std::mutex> guard(mutex_);
    return running_times_;
  }
  PmfStreamSelector *selector() { return PMF_STREAM_SELECTOR(selector_.get()); }

 private:
  static gboolean on_event(PmfPad *, PmfEvent *event, gpointer data) noexcept {
    auto *self = static_cast<StreamSelectorTest *>(data);
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, time;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &time);
      std::lock_guard<std::mutex> guard(self->mutex_);
      // The event is applied to the same segment each time, so the time accumulated by earlier
      // segments stays in the running time of later buffers.
      pmf_segment_set_newsegment_full(&self->segment_, update, rate, applied_rate, format, start,
                                      stop, time);
    }
    // TRUE lets the event go on to the sink; FALSE would drop it, and the recorder would miss it.
    return TRUE;
  }
  static gboolean on_buffer(PmfPad *, PmfBuffer *buffer, gpointer data) noexcept {
    auto *self = static_cast<StreamSelectorTest *>(data);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->running_times_.push_back(static_cast<PmfClockTime>(pmf_segment_to_running_time(
        &self->segment_, PMF_FORMAT_TIME, static_cast<gint64>(PMF_BUFFER_TIMESTAMP(buffer)))));
    return TRUE;
  }

  pmf::ObjectRef<PmfElement> selector_;
  pmf::test::Recorder recorder_;
  PadRef sink_;
  std::mutex mutex_;
  PmfSegment segment_;
  std::vector<PmfClockTime> running_times_;
};

TEST_F(StreamSelectorTest, LaterGroupWaitsAndFollowsOnInRunningTime) {
  Upstream a = add_input(0), b = add_input(0), c = add_input(1);
  EXPECT_EQ(push(a, 1, 0), PMF_FLOW_OK);
  // The same group's other stream is dropped, and its upstream goes on.
  EXPECT_EQ(push(b, 2, 0), PMF_FLOW_OK);
  EXPECT_EQ(push(a, 3, 100 * PMF_MSECOND), PMF_FLOW_OK);

  // Starts as an error so that the later check for OK can only be met by the push having returned
  // it.
  std::atomic<PmfFlowReturn> next_result{PMF_FLOW_ERROR};
  std::atomic<pid_t> next_tid{0};
  std::thread next([&] {
    next_tid = pmf::test::current_thread_id();
    next_result = push(c, 4, 0);
  });
  // Buffer 4 missing from the list proves something only once the thread is blocked in its push;
  // before that it might just not have been sent yet.
  EXPECT_TRUE(pmf::test::wait_until_blocked(next_tid));
  EXPECT_EQ(buffers(), (std::vector<std::string>{"buffer 1", "buffer 3"}));

  // The end of the first group lets the next one through; that end is not passed on.
  EXPECT_TRUE(pmf_pad_push_event(a.src.get(), pmf_event_new_eos()));
  next.join();
  EXPECT_EQ(next_result.load(), PMF_FLOW_OK);
  EXPECT_EQ(buffers(), (std::vector<std::string>{"buffer 1", "buffer 3", "buffer 4"}));
  // Buffer 4 has timestamp 0 but comes out at 200 ms: buffer 3 started at 100 ms and lasted 100
  // ms, and the new group is placed after it.
  EXPECT_EQ(running_times(), (std::vector<PmfClockTime>{0, 100 * PMF_MSECOND, 200 * PMF_MSECOND}));
  GValue active = G_VALUE_INIT;
  g_value_init(&active, PMF_TYPE_PAD);
  g_object_get_property(G_OBJECT(selector()), "active-pad", &active);
  EXPECT_EQ(g_value_get_object(&active), c.sink);
  // The value holds its own reference to the pad, which has to be released here.
  g_value_unset(&active);

  // The last group's end waits until the selector is told that nothing follows.
  EXPECT_TRUE(pmf_pad_push_event(c.src.get(), pmf_event_new_eos()));
  EXPECT_EQ(count("eos"), 0);
  pmf_stream_selector_forward_eos(selector());
  EXPECT_EQ(count("eos"), 1);
  // An older group's data is dropped now.
  EXPECT_EQ(push(a, 5, 200 * PMF_MSECOND), PMF_FLOW_OK);
  EXPECT_EQ(buffers().size(), 3u);
}

TEST_F(StreamSelectorTest, EndOfStreamPassesOnceNothingFollows) {
  Upstream a = add_input(0);
  // Called before any end of stream here, so the selector has to remember it: the end pushed below
  // passes at once, with no second call.
  pmf_stream_selector_forward_eos(selector());
  EXPECT_EQ(push(a, 1, 0), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(a.src.get(), pmf_event_new_eos()));
  EXPECT_EQ(count("eos"), 1);
}

TEST_F(StreamSelectorTest, WaitingPadLeavesOnFlushAndStateChange) {
  Upstream a = add_input(0), c = add_input(1);
  EXPECT_EQ(push(a, 1, 0), PMF_FLOW_OK);
  std::atomic<PmfFlowReturn> result{PMF_FLOW_OK};
  std::atomic<pid_t> next_tid{0};
  std::thread next([&] {
    next_tid = pmf::test::current_thread_id();
    result = push(c, 2, 0);
  });
  EXPECT_TRUE(pmf::test::wait_until_blocked(next_tid));
  EXPECT_TRUE(pmf_pad_push_event(c.src.get(), pmf_event_new_flush_start()));
  next.join();
  EXPECT_EQ(result.load(), PMF_FLOW_WRONG_STATE);
  // Without the flush stop the pad would go on refusing data, and the next push would return at
  // once instead of waiting.
  EXPECT_TRUE(pmf_pad_push_event(c.src.get(), pmf_event_new_flush_stop()));

  // A new id is needed because next_tid names a thread that has already ended.
  std::atomic<pid_t> again_tid{0};
  std::thread again([&] {
    again_tid = pmf::test::current_thread_id();
    result = push(c, 3, 0);
  });
  EXPECT_TRUE(pmf::test::wait_until_blocked(again_tid));
  // Group 0 never ends in this test, so the state change itself has to wake the waiting push.
  EXPECT_EQ(pmf_element_set_state(PMF_ELEMENT(selector()), PMF_STATE_READY),
            PMF_STATE_CHANGE_SUCCESS);
  again.join();
  EXPECT_EQ(result.load(), PMF_FLOW_WRONG_STATE);
  EXPECT_EQ(buffers(), (std::vector<std::string>{"buffer 1"}));
}

}  // namespace
