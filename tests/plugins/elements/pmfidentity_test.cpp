// "identity": buffers passed on unchanged and reported, failed, dropped, restamped, held
// back by the clock, and segments folded into one.

#include "plugins/elements/pmfidentity.h"

#include "tests/libs/pmf/base/element_harness.h"
#include "tests/plugins/elements/element_pipeline.h"
#include "tests/support/pmf_test_clock.h"
#include "tests/support/pmf_test_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using pmf::test::counting_buffer;
using pmf::test::ElementHarness;

// Pushes buffers and events through an identity element held by an ElementHarness and compares
// what comes out with what went in. Reports listens to the element's signals, so a test can check
// the stream and the element's messages separately. Most properties are set before the first push;
// one test changes them between buffers to see from which buffer they apply. The clock tests push
// from a second thread, because a synchronised push blocks until the test thread moves a manual
// clock or flushes.
PmfElement *make_identity() {
  return pmf::test::make_test_element(PMF_TYPE_IDENTITY, "identity");
}

// What an identity reported: handoffs and last-message notifications.
struct Reports {
  std::vector<PmfBuffer *> handoffs;  // not held: compared only
  std::vector<std::string> messages;

  // The signals keep the plain address of this object, so it has to stay in place and alive while
  // the element can still emit them.
  void watch(PmfElement *identity) {
    g_signal_connect(identity, "handoff", G_CALLBACK(on_handoff), this);
    g_signal_connect(identity, "notify::last-message", G_CALLBACK(on_notify), this);
  }
  static void on_handoff(PmfElement *, PmfBuffer *buffer, gpointer data) {
    static_cast<Reports *>(data)->handoffs.push_back(buffer);
  }
  // The notification carries no value, so the text is read back from the property. g_object_get()
  // returns a copy that must be freed, and a null text is recorded as an empty string.
  static void on_notify(GObject *object, GParamSpec *, gpointer data) {
    gchar *text = nullptr;
    g_object_get(object, "last-message", &text, nullptr);
    static_cast<Reports *>(data)->messages.emplace_back(text ? text : "");
    g_free(text);
  }
};

TEST(IdentityTest, PassesBuffersOnUnchangedAndReportsThem) {
  ElementHarness harness(make_identity());
  Reports reports;
  reports.watch(harness.element());
  PmfBuffer *buffer = counting_buffer(8, 0, nullptr, 2 * PMF_SECOND, PMF_SECOND);
  harness.new_time_segment();
  ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);

  ASSERT_EQ(harness.buffers().size(), 1u);
  // The same pointer comes out as went in, which shows that the buffer was not copied.
  EXPECT_EQ(harness.buffers()[0].get(), buffer);
  EXPECT_EQ(reports.handoffs, std::vector<PmfBuffer *>{buffer});
  ASSERT_EQ(reports.messages.size(), 2u);  // the segment, then the buffer
  // rfind() with position 0 can match only at the start, so a result of 0 means "begins with". The
  // rest of the message is not compared.
  EXPECT_EQ(reports.messages[0].rfind("event   ******* (identity:sink) E (type: newsegment", 0), 0u)
      << reports.messages[0];
  EXPECT_EQ(reports.messages[1].rfind("chain   ******* (identity:sink) (8 bytes, timestamp: "
                                      "0:00:02.000000000, duration: 0:00:01.000000000",
                                      0),
            0u)
      << reports.messages[1];
}

TEST(IdentityTest, SilentWithoutHandoffsReportsNothing) {
  PmfElement *identity = make_identity();
  // The two properties silence different reports: "silent" stops the last-message notifications
  // and "signal-handoffs" the handoff signals.
  g_object_set(identity, "silent", TRUE, "signal-handoffs", FALSE, nullptr);
  ElementHarness harness(identity);
  Reports reports;
  reports.watch(identity);
  harness.new_time_segment();
  ASSERT_EQ(harness.push(counting_buffer(8)), PMF_FLOW_OK);
  EXPECT_EQ(harness.buffers().size(), 1u);
  EXPECT_TRUE(reports.handoffs.empty());
  EXPECT_TRUE(reports.messages.empty());
}

TEST(IdentityTest, ErrorAfterFailsTheStreamAtThatBuffer) {
  PmfElement *identity = make_identity();
  g_object_set(identity, "error-after", 3, "silent", TRUE, nullptr);
  // The element is in no pipeline here, so it gets a bus by hand for its error message to arrive
  // on.
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_bus_new());
  pmf_element_set_bus(identity, bus.get());
  ElementHarness harness(identity);
  EXPECT_EQ(harness.push(counting_buffer(4)), PMF_FLOW_OK);
  EXPECT_EQ(harness.push(counting_buffer(4)), PMF_FLOW_OK);
  EXPECT_EQ(harness.push(counting_buffer(4)), PMF_FLOW_ERROR);
  // The third buffer is the one that fails, and it is not passed on: only the two before it come
  // out.
  EXPECT_EQ(harness.buffers().size(), 2u);
  pmf::test::MessageRef error = pmf::test::pop_message(bus.get(), PMF_MESSAGE_ERROR, 0);
  ASSERT_TRUE(error);
  pmf::GErrorPtr gerror = pmf::test::error_of(error.get());
  EXPECT_TRUE(g_error_matches(gerror.get(), PMF_CORE_ERROR, PMF_CORE_ERROR_FAILED));
  pmf_element_set_bus(identity, nullptr);
}

TEST(IdentityTest, DropProbabilityOneDropsEveryBufferAndTheStreamGoesOn) {
  PmfElement *identity = make_identity();
  g_object_set(identity, "drop-probability", 1.0f, nullptr);
  ElementHarness harness(identity);
  Reports reports;
  reports.watch(identity);
  for (int i = 0; i < 3; ++i) {
    // A dropped buffer still returns OK, so upstream goes on pushing.
    EXPECT_EQ(harness.push(counting_buffer(4)), PMF_FLOW_OK);
  }
  EXPECT_TRUE(harness.buffers().empty());
  // No segment was pushed in this test, so there is one message for each of the three buffers.
  ASSERT_EQ(reports.messages.size(), 3u);
  EXPECT_EQ(reports.messages[2].rfind("dropping   ******* ", 0), 0u) << reports.messages[2];
}

TEST(IdentityTest, DatarateRestampsFromTheByteCount) {
  PmfElement *identity = make_identity();
  g_object_set(identity, "datarate", 1000, nullptr);
  ElementHarness harness(identity);
  PmfBuffer *first = counting_buffer(500, 0, nullptr, 7 * PMF_SECOND, PMF_SECOND);
  // The extra reference makes the buffer shared, so new timestamps have to go into a copy.
  pmf::test::BufferRef kept(pmf::kNewRef, first);  // the element must not change this one
  ASSERT_EQ(harness.push(first), PMF_FLOW_OK);
  ASSERT_EQ(harness.push(counting_buffer(250)), PMF_FLOW_OK);

  auto out = harness.buffers();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0].get()), 0u);
  // At 1000 bytes per second, 500 bytes last 0.5 s. The next buffer therefore starts at 0.5 s, and
  // its 250 bytes last 0.25 s. The 7 s and 1 s that the first buffer came with are ignored.
  EXPECT_EQ(PMF_BUFFER_DURATION(out[0].get()), PMF_SECOND / 2);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1].get()), PMF_SECOND / 2);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[1].get()), PMF_SECOND / 4);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(kept.get()), 7 * PMF_SECOND);
}

// Properties set while buffers flow apply from the next buffer, restamping included: a buffer
// shared with upstream is then copied before its timestamps change, and passes untouched
// again once restamping stops.
TEST(IdentityTest, PropertiesChangedWhileStreamingApplyFromTheNextBuffer) {
  PmfElement *identity = make_identity();
  g_object_set(identity, "silent", TRUE, nullptr);
  ElementHarness harness(identity);
  Reports reports;
  reports.watch(identity);
  // Pushes a buffer while holding a second reference to it. Returns true if that same buffer came
  // out and false if a copy did, and checks either way that the original keeps its 7 s timestamp.
  auto push_shared = [&](PmfBuffer *buffer) {
    pmf::test::BufferRef kept(pmf::kNewRef, buffer);
    EXPECT_EQ(harness.push(buffer), PMF_FLOW_OK);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(kept.get()), 7 * PMF_SECOND);  // upstream's stays
    return harness.buffers().back().get() == kept.get();
  };
  EXPECT_TRUE(push_shared(counting_buffer(500, 0, nullptr, 7 * PMF_SECOND, PMF_SECOND)));
  EXPECT_TRUE(reports.messages.empty());

  g_object_set(identity, "datarate", 1000, "silent", FALSE, nullptr);
  EXPECT_FALSE(push_shared(counting_buffer(500, 0, nullptr, 7 * PMF_SECOND, PMF_SECOND)));
  // From the bytes passed so far, the first buffer's included.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(harness.buffers().back().get()), PMF_SECOND / 2);
  EXPECT_EQ(PMF_BUFFER_DURATION(harness.buffers().back().get()), PMF_SECOND / 2);
  ASSERT_EQ(reports.messages.size(), 1u);
  EXPECT_EQ(reports.messages[0].rfind("chain   ******* ", 0), 0u) << reports.messages[0];

  g_object_set(identity, "datarate", 0, "silent", TRUE, nullptr);
  EXPECT_TRUE(push_shared(counting_buffer(500, 0, nullptr, 7 * PMF_SECOND, PMF_SECOND)));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(harness.buffers().back().get()), 7 * PMF_SECOND);
  // The count is still the one message from the buffer before, as "silent" was set again ahead of
  // this push.
  EXPECT_EQ(reports.messages.size(), 1u);
  EXPECT_EQ(harness.buffers().size(), 3u);
}

TEST(IdentityTest, SingleSegmentSendsOneTimeSegmentAndRunningTimes) {
  PmfElement *identity = make_identity();
  g_object_set(identity, "single-segment", TRUE, nullptr);
  ElementHarness harness(identity);
  harness.push_event(
      pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 5 * PMF_SECOND, -1, 5 * PMF_SECOND));
  ASSERT_EQ(harness.push(counting_buffer(4, 0, nullptr, 7 * PMF_SECOND, PMF_SECOND)), PMF_FLOW_OK);
  // This segment starts at 5 s like the first, so the running time goes on from the same origin: 7
  // s - 5 s = 2 s for the first buffer and 9 s - 5 s = 4 s for the second.
  harness.push_event(
      pmf_event_new_new_segment(TRUE, 1.0, PMF_FORMAT_TIME, 5 * PMF_SECOND, -1, 5 * PMF_SECOND));
  ASSERT_EQ(harness.push(counting_buffer(4, 0, nullptr, 9 * PMF_SECOND, PMF_SECOND)), PMF_FLOW_OK);

  // Two segments went in and only one came out.
  EXPECT_EQ(harness.events(), std::vector<std::string>{"newsegment"});
  auto out = harness.buffers();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0].get()), 2 * PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1].get()), 4 * PMF_SECOND);
}

// Puts a synchronising identity on a clock that moves only when a test sets it, so no result
// depends on real time. A test starts push_in_thread(), waits until that thread is blocked, ends
// the wait and calls join() before it reads the result.
class IdentitySyncTest : public testing::Test {
 protected:
  IdentitySyncTest()
      : harness_(make_identity()), clock_(pmf::kAdopt, pmf::test::manual_clock_new()) {
    g_object_set(harness_.element(), "sync", TRUE, nullptr);
    pmf_element_set_clock(harness_.element(), clock_.get());
    // With a base time of 0 the running time equals the clock's time, so the buffer at one second
    // is due when the clock shows one second.
    pmf_element_set_base_time(harness_.element(), 0);
    pmf_element_set_state(harness_.element(), PMF_STATE_PLAYING);
    harness_.new_time_segment();
  }

  // Pushes a buffer at one second from another thread.
  void push_in_thread() {
    pusher_ = std::thread([this] {
      // The thread id is stored before the push, so that the test can watch this thread while it
      // blocks. done_ is set last and stays false as long as the push has not returned.
      pusher_tid_ = pmf::test::current_thread_id();
      result_ = harness_.push(counting_buffer(4, 0, nullptr, PMF_SECOND, PMF_SECOND));
      done_ = true;
    });
  }
  // Each test that starts the thread must call this, since destroying a std::thread that is still
  // joinable terminates the program.
  void join() { pusher_.join(); }

  ElementHarness harness_;
  pmf::ObjectRef<PmfClock> clock_;
  std::thread pusher_;
  std::atomic<pid_t> pusher_tid_{0};
  std::atomic<bool> done_{false};
  std::atomic<PmfFlowReturn> result_{PMF_FLOW_OK};
};

TEST_F(IdentitySyncTest, HoldsEachBufferUntilTheClockReachesItsRunningTime) {
  push_in_thread();
  // Without this wait the next two checks could pass merely because the thread had not yet reached
  // the push.
  EXPECT_TRUE(pmf::test::wait_until_blocked(pusher_tid_));
  EXPECT_FALSE(done_);
  EXPECT_TRUE(harness_.buffers().empty());
  pmf::test::manual_clock_set_time(clock_.get(), PMF_SECOND);
  join();
  EXPECT_EQ(result_, PMF_FLOW_OK);
  EXPECT_EQ(harness_.buffers().size(), 1u);
}

TEST_F(IdentitySyncTest, AFlushEndsTheWaitAndTheBufferGoesNoFurther) {
  push_in_thread();
  EXPECT_TRUE(pmf::test::wait_until_blocked(pusher_tid_));
  // Sent from the test thread while the other thread is still inside its push. The clock is never
  // moved in this test, so the flush is what ends the wait.
  harness_.push_event(pmf_event_new_flush_start());
  join();
  EXPECT_EQ(result_, PMF_FLOW_WRONG_STATE);
  EXPECT_TRUE(harness_.buffers().empty());
}

}  // namespace
