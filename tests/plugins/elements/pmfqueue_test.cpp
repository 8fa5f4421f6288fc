// "queue": the thread boundary between test pads and in a pipeline.

#include "plugins/elements/pmfqueue.h"

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

#include "tests/plugins/elements/queue_fixture.h"
#include "tests/support/pmf_test_threads.h"

namespace {

using namespace pmf;
using namespace pmf::test;

TEST(QueueTest, HasItsDetailsPadsAndDefaults) {
  OwnedElement queue(PMF_TYPE_QUEUE);
  expect_class_facts(queue.get(), {"Queue",
                                   "Simple data queue",
                                   {{"sink", PMF_PAD_ALWAYS}, {"src", PMF_PAD_ALWAYS}},
                                   200,
                                   10485760,
                                   PMF_SECOND});
  // The buffer and byte properties are read as guint and the time ones below as guint64, so they
  // cannot share one loop. The name is streamed in to show which property failed.
  for (const gchar *name : {"min-threshold-buffers", "min-threshold-bytes", "current-level-buffers",
                            "current-level-bytes"})
    EXPECT_EQ(get_property<guint>(queue.get(), name), 0u) << name;
  EXPECT_EQ(get_property<guint64>(queue.get(), "min-threshold-time"), 0u);
  EXPECT_EQ(get_property<guint64>(queue.get(), "current-level-time"), 0u);
  EXPECT_EQ(get_property<gint>(queue.get(), "leaky"), PMF_QUEUE_NO_LEAK);
  for (const gchar *name : {"current-level-buffers", "current-level-bytes", "current-level-time"}) {
    EXPECT_TRUE(is_read_only(queue.get(), name)) << name;
  }
}

// A push returning OK means that the queue took the buffer, not that the sink has seen it. The
// test therefore waits for "eos" at the sink before it reads the statistics.
TEST(QueueTest, SerializedEventsKeepTheirPlaceAndEndOfStreamEndsTheStream) {
  QueueBetween q(PMF_TYPE_QUEUE);
  q.start();
  ASSERT_TRUE(q.source.segment(PMF_FORMAT_BYTES));
  ASSERT_EQ(q.source.push(5), PMF_FLOW_OK);
  ASSERT_EQ(q.source.push(7), PMF_FLOW_OK);
  // The tag is sent between the second and third buffer and must come out in that same place,
  // neither overtaking the 5 and 7 byte buffers nor falling behind the 3 byte one.
  ASSERT_TRUE(q.source.send(pmf_event_new_tag(pmf_tag_list_new())));
  ASSERT_EQ(q.source.push(3), PMF_FLOW_OK);
  ASSERT_TRUE(q.source.send(pmf_event_new_eos()));
  ASSERT_TRUE(q.sink.wait_event("eos"));

  const StreamStats stats = q.sink.stats();
  EXPECT_TRUE(stats.in_order);
  EXPECT_EQ(stats.items,
            (std::vector<std::string>{"newsegment", "buffer", "buffer", "tag", "buffer", "eos"}));
  // After the end of stream nothing more is taken.
  EXPECT_EQ(q.source.push(1), PMF_FLOW_UNEXPECTED);
  EXPECT_FALSE(q.source.send(pmf_event_new_tag(pmf_tag_list_new())));
}

// Several queues at once, each fed by a thread of its own, into slow sinks.
TEST(QueueLoad, ManyQueuesCarryEveryByteInOrderAcrossThreads) {
  // Held by pointer so that each queue setup keeps its address while the vector grows.
  std::vector<std::unique_ptr<QueueBetween>> queues;
  for (int i = 0; i < 4; ++i) {
    queues.push_back(std::make_unique<QueueBetween>(PMF_TYPE_QUEUE));
    // The limits run from 4 to 7 buffers, so the queues fill up at different points.
    g_object_set(queues.back()->queue.get(), "max-size-buffers", 4 + i, nullptr);
  }
  feed_queues_in_parallel(queues, 1500, 8192);
}

TEST(QueueTest, AFullQueueEmitsOverrunAndHoldsTheProducerUntilThereIsRoom) {
  QueueBetween q(PMF_TYPE_QUEUE);
  g_object_set(q.queue.get(), "max-size-buffers", 2, nullptr);
  q.start();
  // The held buffer has left the queue and no longer counts towards its level. The next two pushes
  // therefore fill it exactly to its limit of 2.
  q.hold_first();
  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  // Reaching the limit is not yet an overrun. The signal comes when a further buffer finds the
  // queue already full.
  EXPECT_EQ(q.overruns, 0);

  // Written by the producer thread and read by this one, hence atomic. The lambda captures it by
  // reference, so the thread has to be joined before it goes out of scope.
  std::atomic<pid_t> producer_tid = 0;
  std::thread producer([&] {
    producer_tid = current_thread_id();
    EXPECT_EQ(q.source.push(10), PMF_FLOW_OK);
  });
  // The overrun count and the level are settled once the producer sleeps inside its push. Checking
  // earlier would race with that thread.
  ASSERT_TRUE(wait_until_blocked(producer_tid));
  EXPECT_EQ(q.overruns, 1);
  EXPECT_EQ(q.level_buffers(), 2u);

  // The queue may have run empty before the first buffer came, so only a rise above this count
  // proves that it drained again.
  const int underruns_before = q.underruns;
  q.sink.open();
  producer.join();
  // Four buffers arrive: the one held in the sink, the two queued, and the one whose push had to
  // wait.
  ASSERT_TRUE(q.sink.wait_buffers(4));
  // Drained again: the task found the queue empty.
  EXPECT_TRUE(eventually([&] { return q.underruns > underruns_before; }));
  EXPECT_TRUE(q.sink.stats().in_order);
}

// A full queue that leaks drops the new buffers (upstream) or the oldest ones (downstream).
class QueueLeakTest
    : public testing::TestWithParam<std::tuple<PmfQueueLeaky, std::vector<guint64>>> {};

// Buffer 0 is held in the sink, and buffers 1 to 9, at offsets 10 to 90, meet room for three.
// Leaking upstream keeps the first three (10, 20, 30); leaking downstream keeps the last three
// (70, 80, 90).
TEST_P(QueueLeakTest, DropsTheRightEnd) {
  const auto &[leaky, expected_offsets] = GetParam();
  QueueBetween q(PMF_TYPE_QUEUE);
  g_object_set(q.queue.get(), "max-size-buffers", 3, "leaky", leaky, nullptr);
  // Dropped buffers leave jumps in the offsets, such as from 0 to 70, which the sink must accept
  // here as being in order.
  q.sink.allow_gaps();
  q.start();
  ASSERT_TRUE(q.source.segment(PMF_FORMAT_BYTES));
  q.hold_first();
  // A leaky queue does not make the producer wait, so these pushes can run in the test thread.
  // They return OK even when a buffer is dropped.
  for (int n = 1; n < 10; ++n) {
    ASSERT_EQ(q.source.push(10), PMF_FLOW_OK) << "buffer " << n;
  }
  // Of the nine pushes three find room. The other six each meet a full queue and emit one overrun,
  // whichever end leaks.
  EXPECT_EQ(q.overruns, 6);
  EXPECT_EQ(q.level_buffers(), 3u);

  // Sent while the sink is still closed and the queue is full: the event is taken without waiting
  // for room and without pushing out a buffer.
  ASSERT_TRUE(q.source.send(pmf_event_new_eos()));
  q.sink.open();
  ASSERT_TRUE(q.sink.wait_event("eos"));
  const StreamStats stats = q.sink.stats();
  EXPECT_TRUE(stats.in_order);  // each buffer still holds the bytes of its offset
  EXPECT_EQ(stats.offsets, expected_offsets);
  // The segment was queued ahead of buffer 0 and so had left before the queue filled up. No leak
  // could reach it.
  EXPECT_EQ(stats.items.front(), "newsegment");
}

// Offset 0 stands in both lists because that buffer was already in the sink when the dropping
// began.
INSTANTIATE_TEST_SUITE_P(Modes, QueueLeakTest,
                         testing::Values(std::make_tuple(PMF_QUEUE_LEAK_UPSTREAM,
                                                         std::vector<guint64>{0, 10, 20, 30}),
                                         std::make_tuple(PMF_QUEUE_LEAK_DOWNSTREAM,
                                                         std::vector<guint64>{0, 70, 80, 90})));

TEST(QueueTest, LevelsCountBuffersBytesAndRunningTime) {
  QueueBetween q(PMF_TYPE_QUEUE);
  // Zero switches a limit off, which leaves 300 ms of data as the sole bound. The cast matters
  // because g_object_set takes variable arguments and reads 64 bits for this property. Leaking
  // upstream keeps the push of buffer 4 from blocking the test.
  g_object_set(q.queue.get(), "max-size-buffers", 0, "max-size-bytes", 0, "max-size-time",
               static_cast<guint64>(300 * PMF_MSECOND), "leaky", PMF_QUEUE_LEAK_UPSTREAM, nullptr);
  q.start();
  // The level in time is worked out from timestamps, so the segment has to be in time format.
  ASSERT_TRUE(q.source.segment(PMF_FORMAT_TIME));
  q.hold_first(100, 0, 100 * PMF_MSECOND);
  for (guint n = 1; n < 5; ++n) {
    ASSERT_EQ(q.source.push(100, n * 100 * PMF_MSECOND, 100 * PMF_MSECOND), PMF_FLOW_OK);
  }
  // Buffer 0 left, 1 to 3 fill 300 ms; buffer 4 found the queue full and leaked.
  EXPECT_EQ(q.level_buffers(), 3u);
  EXPECT_EQ(get_property<guint>(q.queue.get(), "current-level-bytes"), 300u);
  // Buffer 3 ends at 400 ms and buffer 0, the last one to leave, ended at 100 ms, which leaves 300
  // ms in the queue. The leaked buffer 4 adds nothing.
  EXPECT_EQ(get_property<guint64>(q.queue.get(), "current-level-time"), 300 * PMF_MSECOND);
  EXPECT_EQ(q.overruns, 1);
}

TEST(QueueTest, MinimumThresholdHoldsDataBackUntilReachedOrEndOfStream) {
  QueueBetween q(PMF_TYPE_QUEUE);
  g_object_set(q.queue.get(), "min-threshold-buffers", 3, nullptr);
  q.start();
  // Two buffers stay below the threshold of three, so both remain in the queue and the sink gets
  // nothing, although it is open.
  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  EXPECT_EQ(q.level_buffers(), 2u);
  EXPECT_EQ(q.sink.stats().buffers, 0u);

  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  // The third buffer reaches the threshold and starts the flow. How many follow before the level
  // counts as too low again is not checked, so the test waits for just one.
  ASSERT_TRUE(q.sink.wait_buffers(1));
  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  ASSERT_TRUE(q.source.send(pmf_event_new_eos()));
  // End of stream lifts the threshold. Otherwise a remainder of fewer than three buffers would
  // stay in the queue and the count of four would not be reached.
  ASSERT_TRUE(q.sink.wait_event("eos"));
  EXPECT_EQ(q.sink.stats().buffers, 4u);
}

TEST(QueueTest, FlushingReleasesAWaitingProducerAndEmptiesTheQueue) {
  QueueBetween q(PMF_TYPE_QUEUE);
  // With room for one buffer, the first push after the held one fills the queue and the next one
  // has to wait.
  g_object_set(q.queue.get(), "max-size-buffers", 1, nullptr);
  q.sink.allow_gaps();
  q.start();
  q.hold_first();
  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  std::atomic<pid_t> producer_tid = 0;
  std::thread producer([&] {
    producer_tid = current_thread_id();
    // The waiting push does not succeed late: the flush wakes it and its buffer is refused.
    EXPECT_EQ(q.source.push(10), PMF_FLOW_WRONG_STATE);
  });
  ASSERT_TRUE(wait_until_blocked(producer_tid));

  // The flush reaches the sink at once, which lets go of the buffer it held.
  ASSERT_TRUE(q.source.send(pmf_event_new_flush_start()));
  // The join returns only if the flush start woke the producer, since the queue was full and
  // nothing had been taken from it.
  producer.join();
  // The refusal lasts beyond the waiting push: between flush start and flush stop new data is
  // turned away as well.
  EXPECT_EQ(q.source.push(10), PMF_FLOW_WRONG_STATE);
  ASSERT_TRUE(q.sink.wait_event("flush-start"));
  // The flush stop makes the queue accept data again. The level of zero after it shows that the
  // buffer queued before the flush was thrown away.
  ASSERT_TRUE(q.source.send(pmf_event_new_flush_stop()));
  EXPECT_EQ(q.level_buffers(), 0u);

  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  // The count includes the buffer that the sink held before the flush, so the second one is the
  // buffer just pushed.
  ASSERT_TRUE(q.sink.wait_buffers(2));
  // The buffer queued before the flush never came out.
  EXPECT_EQ(q.sink.stats().items,
            (std::vector<std::string>{"buffer", "flush-start", "flush-stop", "buffer"}));
}

// What downstream answers reaches upstream on the next push; fatal answers also post an error
// and end the stream downstream.
class QueueFlowTest : public testing::TestWithParam<PmfFlowReturn> {};

TEST_P(QueueFlowTest, DownstreamResultReachesUpstream) {
  const PmfFlowReturn result = GetParam();
  QueueBetween q(PMF_TYPE_QUEUE);
  q.sink.answer(result);
  q.start();
  // The first push succeeds whatever the sink answers, because the queue returns before its own
  // thread has passed the buffer on.
  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  // The sink's answer is noted in the queue's thread, so it is not fixed which later push will
  // return it. The test keeps pushing until one does.
  ASSERT_TRUE(eventually([&] { return q.source.push(10) == result; }));

  // UNEXPECTED is the ordinary way for downstream to say that it wants no more data, so no error
  // may be posted. The timeout of 0 looks at the bus without waiting.
  if (result == PMF_FLOW_UNEXPECTED) {
    EXPECT_FALSE(pop_message(q.queue.bus(), PMF_MESSAGE_ERROR, 0));
    return;
  }
  MessageRef error = pop_message(q.queue.bus(), PMF_MESSAGE_ERROR);
  ASSERT_TRUE(error);
  // Parsing hands over a newly allocated error, which the test has to free.
  GError *gerror = nullptr;
  pmf_message_parse_error(error.get(), &gerror, nullptr);
  EXPECT_TRUE(g_error_matches(gerror, PMF_STREAM_ERROR, PMF_STREAM_ERROR_FAILED));
  EXPECT_STREQ(gerror->message, "Internal data flow error.");
  g_error_free(gerror);
  EXPECT_TRUE(q.sink.wait_event("eos"));
}

// The first value takes the early return in the test; the other two are the fatal answers that go
// through the error checks.
INSTANTIATE_TEST_SUITE_P(Results, QueueFlowTest,
                         testing::Values(PMF_FLOW_UNEXPECTED, PMF_FLOW_ERROR,
                                         PMF_FLOW_NOT_NEGOTIATED));

TEST(QueueTest, AnUnlinkedSourcePadIsAnError) {
  // Built by hand rather than with QueueBetween, because here just the sink pad gets a peer and
  // the source pad must stay without one.
  StreamSource source;
  OwnedElement queue(PMF_TYPE_QUEUE);
  PadRef sinkpad(kAdopt, pmf_element_get_static_pad(queue.get(), "sink"));
  ASSERT_EQ(pmf_pad_link(source.pad(), sinkpad.get()), PMF_PAD_LINK_OK);
  ASSERT_EQ(pmf_element_set_state(queue.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  // The missing peer is discovered by the queue's thread when it pushes this buffer, so the first
  // push still succeeds and a later one reports NOT_LINKED.
  ASSERT_EQ(source.push(10), PMF_FLOW_OK);
  EXPECT_TRUE(eventually([&] { return source.push(10) == PMF_FLOW_NOT_LINKED; }));
  EXPECT_TRUE(pop_message(queue.bus(), PMF_MESSAGE_ERROR, 5 * PMF_SECOND));
}

TEST(QueueTest, QueriesAccountForWhatIsQueued) {
  QueueBetween q(PMF_TYPE_QUEUE);
  // The two buffers queued below hold 20 ms, more than the 5 ms threshold and far less than the
  // limit of one second. Neither setting stops the flow, and both should show in the latency
  // answer.
  g_object_set(q.queue.get(), "min-threshold-time", static_cast<guint64>(5 * PMF_MSECOND),
               "max-size-time", static_cast<guint64>(PMF_SECOND), nullptr);
  // The source pad plays an upstream that stands at byte 1000 and is live with a latency of 10 to
  // 20 ms. The plus sign turns the lambda into the plain function pointer that the C interface
  // takes.
  pmf_pad_set_query_function(
      q.source.pad(), +[](PmfPad *, PmfQuery *query) noexcept -> gboolean {
        if (PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION) {
          pmf_query_set_position(query, PMF_FORMAT_BYTES, 1000);
          return TRUE;
        }
        if (PMF_QUERY_TYPE(query) == PMF_QUERY_LATENCY) {
          pmf_query_set_latency(query, TRUE, 10 * PMF_MSECOND, 20 * PMF_MSECOND);
          return TRUE;
        }
        return FALSE;
      });
  q.start();
  q.hold_first(100, 0, 10 * PMF_MSECOND);
  ASSERT_EQ(q.source.push(100, 10 * PMF_MSECOND, 10 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_EQ(q.source.push(100, 20 * PMF_MSECOND, 10 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_EQ(q.level_buffers(), 2u);

  PadRef srcpad(kAdopt, pmf_element_get_static_pad(q.queue.get(), "src"));
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 position = -1;
  ASSERT_TRUE(pmf_pad_query_position(srcpad.get(), &format, &position));
  // Upstream is at 1000, but two buffers of 100 bytes are still queued, so what has left the queue
  // ends at 1000 - 200 = 800.
  EXPECT_EQ(position, 800);

  MiniObjectRef<PmfQuery> latency(kAdopt, pmf_query_new_latency());
  ASSERT_TRUE(pmf_pad_query(srcpad.get(), latency.get()));
  gboolean live = FALSE;
  PmfClockTime min = 0;
  PmfClockTime max = 0;
  pmf_query_parse_latency(latency.get(), &live, &min, &max);
  EXPECT_TRUE(live);
  // The least latency grows by the minimum threshold, 10 + 5 = 15 ms, since data waits that long.
  // The greatest grows by the second that the queue can hold.
  EXPECT_EQ(min, 15 * PMF_MSECOND);
  EXPECT_EQ(max, 20 * PMF_MSECOND + PMF_SECOND);
}

// A bin can hold the queue's stream at its source pad, as the DVD bin does until it exposes
// the pad: the block callback runs in the queue's own thread, and unblocking or flushing lets
// the thread go.
TEST(QueueTest, ABlockedSourcePadHoldsTheQueuesThreadUntilUnblockedOrFlushed) {
  QueueBetween q(PMF_TYPE_QUEUE);
  q.sink.allow_gaps();
  PadRef srcpad(kAdopt, pmf_element_get_static_pad(q.queue.get(), "src"));
  // Shared between the test and the queue's thread, hence the atomics. The test thread is noted
  // where the object is created, which is in the test itself.
  struct Blocked {
    std::atomic<int> calls = 0;
    std::atomic<bool> in_test_thread = false;
    GThread *test_thread = g_thread_self();
  } blocked;
  auto callback = +[](PmfPad *, gboolean is_blocked, gpointer data) {
    auto *state = static_cast<Blocked *>(data);
    // The callback can also report the end of a block. That is ignored, so the count covers holds
    // alone.
    if (!is_blocked)
      return;
    ++state->calls;
    state->in_test_thread = g_thread_self() == state->test_thread;
  };
  // Set before the start, so that the very first buffer already finds the pad blocked. The call
  // does not wait for the block to take hold; the callback tells when it has.
  ASSERT_TRUE(pmf_pad_set_blocked_async(srcpad.get(), TRUE, callback, &blocked));
  q.start();

  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  ASSERT_TRUE(eventually([&] { return blocked.calls == 1; }));
  EXPECT_FALSE(blocked.in_test_thread);
  // The buffer is stopped at the source pad, before it reaches the sink.
  EXPECT_EQ(q.sink.stats().buffers, 0u);
  ASSERT_TRUE(pmf_pad_set_blocked_async(srcpad.get(), FALSE, callback, &blocked));
  ASSERT_TRUE(q.sink.wait_buffers(1));

  // Held again, then flushed: the queue's thread lets go of the held buffer and pauses.
  ASSERT_TRUE(pmf_pad_set_blocked_async(srcpad.get(), TRUE, callback, &blocked));
  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  ASSERT_TRUE(eventually([&] { return blocked.calls == 2; }));
  ASSERT_TRUE(q.source.send(pmf_event_new_flush_start()));
  // The block is still set at this point: the flush alone frees the thread, and the stop makes the
  // queue take data again. The block is removed afterwards so that the next buffer can pass.
  ASSERT_TRUE(q.source.send(pmf_event_new_flush_stop()));
  ASSERT_TRUE(pmf_pad_set_blocked_async(srcpad.get(), FALSE, callback, &blocked));
  ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  ASSERT_TRUE(q.sink.wait_buffers(2));
  // Three buffers of 10 bytes were pushed. The one at offset 10 was held at the pad when the flush
  // came and is lost, which leaves 0 and 20.
  EXPECT_EQ(q.sink.stats().offsets, (std::vector<guint64>{0, 20}));
}

// testsrc ! queue ! checksink, run to the end several times over.
TEST(QueuePipeline, RunsTheTestStreamToTheEndRepeatedly) {
  // Each run builds a new chain, so starting and stopping are repeated along with the streaming.
  // Room for 3 of the 300 buffers keeps the two threads waiting on each other.
  for (int run = 0; run < 3; ++run) {
    TestStreamChain chain(PMF_TYPE_QUEUE, 300, 333);
    g_object_set(chain.element(), "max-size-buffers", 3, nullptr);
    const TestSinkStats stats = chain.run();
    EXPECT_TRUE(stats.in_order);
    EXPECT_EQ(stats.buffers, 300u);
    EXPECT_EQ(stats.bytes, 300u * 333u);
  }
}

}  // namespace
