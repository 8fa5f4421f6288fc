// The camera bin's input selector between test pads: two sources, block and switch closing
// the old input's segment and opening the new one's, drops marking the next buffer
// discontinuous, always-ok, and streaming threads leaving a blocked selector on PAUSED to
// READY.

#include "plugins-teskor/pmf/camerabin/camerabininputselector.h"

#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using pmf::test::PadRef;

// Test times are written as multiples of this, and on_data divides by it, so log entries read in
// milliseconds.
constexpr PmfClockTime kMs = PMF_MSECOND;

// Wires each srcs_[i] to the selector's requested sinks_[i], and the selector's src pad to sink_.
// Tests push into srcs_ and then compare log_, which the probe on sink_ fills with whatever the
// selector let through, in order of arrival.
class CamerabinSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sel_ = pmf::ObjectRef<PmfElement>(
        pmf::kAdopt,
        PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_CAMERABIN_INPUT_SELECTOR, nullptr))));
    sink_ = recorder_.make_sink();
    pmf_pad_add_data_probe(sink_.get(), G_CALLBACK(on_data), this);
    pmf::ObjectRef<PmfPad> src(pmf::kAdopt, pmf_element_get_static_pad(sel_.get(), "src"));
    ASSERT_EQ(pmf_pad_link(src.get(), sink_.get()), PMF_PAD_LINK_OK);
    ASSERT_EQ(pmf_element_set_state(sel_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
    for (int i = 0; i < 2; ++i) {
      PmfPad *pad = pmf_element_get_request_pad(sel_.get(), "sink%d");
      ASSERT_NE(pad, nullptr);
      // A requested pad comes with a reference for the caller, which PadRef adopts; that keeps the
      // pointers compared with active() valid for the whole test.
      sinks_[i] = PadRef(pmf::kAdopt, pad);
      srcs_[i] = pmf::test::make_pad("up", PMF_PAD_SRC);
      ASSERT_EQ(pmf_pad_link(srcs_[i].get(), pad), PMF_PAD_LINK_OK);
      pmf_pad_set_active(srcs_[i].get(), TRUE);
    }
  }
  void TearDown() override { pmf_element_set_state(sel_.get(), PMF_STATE_NULL); }

  // Opens a segment from 0 without an end, with position 0 and rate 1.0, so a buffer's timestamp
  // equals its running time.
  bool segment(int input) {
    return pmf_pad_push_event(srcs_[input].get(),
                              pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }
  // Each buffer lasts 100 ms, so one stamped 200 ms covers 200 to 300 ms. The push takes over the
  // buffer, so it is not released here.
  PmfFlowReturn push(int input, guint64 number, PmfClockTime ts) {
    PmfBuffer *buffer = pmf::test::numbered_buffer(number);
    PMF_BUFFER_TIMESTAMP(buffer) = ts;
    PMF_BUFFER_DURATION(buffer) = 100 * kMs;
    return pmf_pad_push(srcs_[input].get(), buffer);
  }
  gint64 block() {
    // Preset to a value that no test expects, so a signal that sets no result is not mistaken for
    // a running time of 0.
    gint64 rt = -1;
    g_signal_emit_by_name(sel_.get(), "block", &rt);
    return rt;
  }
  void switch_to(int input, gint64 stop, gint64 start) {
    g_signal_emit_by_name(sel_.get(), "switch", sinks_[input].get(), stop, start);
  }
  // The property read returns a reference, dropped at once. The result therefore serves for
  // comparing addresses, not for keeping.
  PmfPad *active() {
    PmfPad *pad = nullptr;
    g_object_get(sel_.get(), "active-pad", &pad, nullptr);
    if (pad)
      pmf_object_unref(pad);
    return pad;
  }
  // Copies under the lock, because the probe may append from another thread that is pushing.
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> guard(mutex_);
    return log_;
  }

  pmf::ObjectRef<PmfElement> sel_;
  PadRef sinks_[2];
  PadRef srcs_[2];

 private:
  // Runs in whichever thread pushes, before the data reaches sink_. Returning TRUE lets the data
  // go on, so logging does not alter the flow.
  static gboolean on_data(PmfPad *, PmfMiniObject *data, gpointer user) noexcept {
    auto *self = static_cast<CamerabinSelectorTest *>(user);
    std::string entry;
    if (PMF_IS_BUFFER(data)) {
      PmfBuffer *b = PMF_BUFFER_CAST(data);
      entry = "buffer " + std::to_string(PMF_BUFFER_OFFSET(b)) +
              (PMF_BUFFER_FLAG_IS_SET(b, PMF_BUFFER_FLAG_DISCONT) ? " discont" : "");
    } else if (PMF_EVENT_TYPE(PMF_EVENT_CAST(data)) == PMF_EVENT_NEWSEGMENT) {
      gboolean update;
      gdouble rate;
      PmfFormat format;
      gint64 start, stop, time;
      pmf_event_parse_new_segment(PMF_EVENT_CAST(data), &update, &rate, &format, &start, &stop,
                                  &time);
      // An open end, -1, has to be caught before the division, which would turn it into a
      // meaningless number. A segment closed at 300 ms reads "update 0..300 @0", an open one
      // "segment 0..- @0".
      entry = std::string(update ? "update" : "segment") + " " + std::to_string(start / kMs) +
              ".." + (stop == -1 ? std::string("-") : std::to_string(stop / kMs)) + " @" +
              std::to_string(time / kMs);
    } else {
      entry = PMF_EVENT_TYPE_NAME(PMF_EVENT_CAST(data));
    }
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->log_.push_back(entry);
    return TRUE;
  }

  pmf::test::Recorder recorder_;
  PadRef sink_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

TEST_F(CamerabinSelectorTest, BlockAndSwitchCloseTheOldSegmentAndOpenTheNew) {
  ASSERT_TRUE(segment(0));
  ASSERT_TRUE(segment(1));
  // No pad was chosen beforehand: the first input to deliver a buffer becomes the active one.
  EXPECT_EQ(push(0, 1, 0), PMF_FLOW_OK);
  EXPECT_EQ(active(), sinks_[0].get());
  EXPECT_EQ(push(1, 2, 0), PMF_FLOW_OK);  // dropped: always-ok
  EXPECT_EQ(push(0, 3, 200 * kMs), PMF_FLOW_OK);

  // The result is the start of the last buffer on the active input, 200 ms, not its end at 300 ms.
  EXPECT_EQ(block(), gint64(200 * kMs));
  // Starts as an error, so the later check for OK can pass only if the push really returned it.
  std::atomic<PmfFlowReturn> held{PMF_FLOW_ERROR};
  std::atomic<pid_t> waiting_tid{0};
  std::thread waiting([&] {
    waiting_tid = pmf::test::current_thread_id();
    held = push(0, 4, 300 * kMs);
  });
  // The push must already be held inside the selector before the switch; otherwise the test would
  // not show that a switch wakes a waiting thread.
  EXPECT_TRUE(pmf::test::wait_until_blocked(waiting_tid));
  switch_to(1, 300 * kMs, 300 * kMs);
  waiting.join();
  // The held buffer came after the switch: its input is no longer the active one.
  EXPECT_EQ(held.load(), PMF_FLOW_OK);
  EXPECT_EQ(active(), sinks_[1].get());

  EXPECT_EQ(push(1, 5, 400 * kMs), PMF_FLOW_OK);
  // Buffers 2 and 4 are missing because their input was not active when they were handled. Input
  // 1's own segment began at 0, yet is sent as 300..- @300, cut to the start given to the switch.
  // Buffer 5 carries the discontinuity because buffer 2 was dropped on the same input.
  const std::vector<std::string> expected = {
      "segment 0..- @0", "buffer 1", "buffer 3",
      // The old input ends at 300 ms of running time, the new one starts there.
      "update 0..300 @0", "segment 300..- @300", "buffer 5 discont"};
  EXPECT_EQ(log(), expected);
  gint64 rt = -1;
  g_object_get(sinks_[1].get(), "running-time", &rt, nullptr);
  EXPECT_EQ(rt, gint64(400 * kMs));
}

TEST_F(CamerabinSelectorTest, SwitchWithoutBlockOnlyWarnsAndBlockWithoutActivePadIsZero) {
  EXPECT_EQ(block(), 0);
  // Uses up the block made just before, so the second switch below has none to rely on: it logs a
  // critical and leaves the active pad as it was.
  switch_to(0, -1, -1);
  EXPECT_EQ(active(), sinks_[0].get());
  PMF_EXPECT_CRITICAL(switch_to(1, -1, -1));
  EXPECT_EQ(active(), sinks_[0].get());
}

TEST_F(CamerabinSelectorTest, InactivePadAnswersNotLinkedWithoutAlwaysOk) {
  ASSERT_TRUE(segment(0));
  EXPECT_EQ(push(0, 1, 0), PMF_FLOW_OK);
  gboolean always_ok = FALSE;
  g_object_get(sinks_[1].get(), "always-ok", &always_ok, nullptr);
  EXPECT_TRUE(always_ok);
  // The setting belongs to the pad: with it off, a buffer dropped on this input reports not-linked
  // upstream instead of OK.
  g_object_set(sinks_[1].get(), "always-ok", FALSE, nullptr);
  EXPECT_EQ(push(1, 2, 0), PMF_FLOW_NOT_LINKED);
  gboolean active_flag = TRUE;
  g_object_get(sinks_[1].get(), "active", &active_flag, nullptr);
  EXPECT_FALSE(active_flag);
}

TEST_F(CamerabinSelectorTest, BlockedThreadsLeaveOnPausedToReady) {
  ASSERT_TRUE(segment(0));
  EXPECT_EQ(push(0, 1, 0), PMF_FLOW_OK);
  block();
  // Starts as OK, so the wrong-state result can come only from the interrupted push.
  std::atomic<PmfFlowReturn> held{PMF_FLOW_OK};
  std::atomic<pid_t> waiting_tid{0};
  std::thread waiting([&] {
    waiting_tid = pmf::test::current_thread_id();
    held = push(0, 2, 100 * kMs);
  });
  EXPECT_TRUE(pmf::test::wait_until_blocked(waiting_tid));
  // The state change itself has to release the held push, as no switch follows; if it did not, the
  // join would never return. It also clears the active pad.
  EXPECT_EQ(pmf_element_set_state(sel_.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  waiting.join();
  EXPECT_EQ(held.load(), PMF_FLOW_WRONG_STATE);
  EXPECT_EQ(active(), nullptr);
}

TEST_F(CamerabinSelectorTest, SelectAllHoldsEosUntilEveryInputEnded) {
  // In this mode both inputs' segments reach the sink before any buffer, whereas otherwise the
  // segment of an inactive input is held back.
  g_object_set(sel_.get(), "select-all", TRUE, nullptr);
  ASSERT_TRUE(segment(0));
  ASSERT_TRUE(segment(1));
  const std::vector<std::string> segments = {"segment 0..- @0", "segment 0..- @0"};
  EXPECT_TRUE(pmf_pad_push_event(srcs_[0].get(), pmf_event_new_eos()));
  // The first end of stream is accepted but not passed on; only the second input's end lets a
  // single eos through.
  EXPECT_EQ(log(), segments);
  EXPECT_TRUE(pmf_pad_push_event(srcs_[1].get(), pmf_event_new_eos()));
  std::vector<std::string> ended = segments;
  ended.push_back("eos");
  EXPECT_EQ(log(), ended);
}

// The end of an input reads the mode that another thread changes meanwhile (a data race under
// ThreadSanitizer while the mode was read without the selector's lock).
TEST_F(CamerabinSelectorTest, ChangingSelectAllWhileInputsEndIsSafe) {
  ASSERT_TRUE(segment(0));
  ASSERT_TRUE(segment(1));
  std::atomic<bool> done{false};
  // Flips the mode for as long as the pushes run, beginning with TRUE.
  std::thread toggler([&] {
    for (int i = 0; !done; ++i)
      g_object_set(sel_.get(), "select-all", i % 2 == 0, nullptr);
  });
  // Ends each input 100 times in turn. The results are ignored, since they may depend on the mode
  // at that instant.
  for (int i = 0; i < 200; ++i)
    pmf_pad_push_event(srcs_[i % 2].get(), pmf_event_new_eos());
  // Must come before the join, as the toggler loops until it sees this.
  done = true;
  toggler.join();
}

}  // namespace
