// PmfBaseSink: rendering at running times against a test clock, asynchronous preroll and
// the preroll queue, render lists, QoS and dropping late buffers, clipping, the position and
// the "last-buffer" it keeps.

#include "tests/support/pmf_test_base.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_clock.h"
#include "tests/support/pmf_test_pads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using pmf::test::SinkRecord;
using pmf::test::SrcSinkPipeline;

std::vector<SinkRecord> rendered(PmfElement *sink) {
  std::vector<SinkRecord> out;
  for (const SinkRecord &entry : pmf::test::test_base_sink_records(sink))
    if (!entry.preroll)
      out.push_back(entry);
  return out;
}

TEST(BaseSinkTest, SynchronisingSinkRendersAtRunningTimes) {
  SrcSinkPipeline p(pmf::test::test_push_src_get_type(), pmf::test::test_base_sink_get_type());
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf::test::manual_clock_new());
  pmf_pipeline_use_clock(PMF_PIPELINE(p.pipeline()), clock.get());
  g_object_set(p.src(), "num-buffers", 3, nullptr);  // at 0, 10 and 20 ms

  ASSERT_NE(p.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_EQ(p.wait_state(), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(pmf::test::test_base_sink_wait_renders(p.sink(), 1));

  for (guint n = 1; n < 3; ++n) {
    // The next buffer waits for its time, however long we look.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rendered(p.sink()).size(), n);
    pmf::test::manual_clock_set_time(clock.get(), n * 10 * PMF_MSECOND);
    ASSERT_TRUE(pmf::test::test_base_sink_wait_renders(p.sink(), n + 1));
  }
  // End of stream waits for the end of the last buffer.
  EXPECT_FALSE(pmf::test::pop_message(p.bus(), PMF_MESSAGE_EOS, 20 * PMF_MSECOND));
  pmf::test::manual_clock_set_time(clock.get(), 30 * PMF_MSECOND);
  EXPECT_TRUE(pmf::test::pop_message(p.bus(), PMF_MESSAGE_EOS));

  std::vector<SinkRecord> records = rendered(p.sink());
  ASSERT_EQ(records.size(), 3u);
  for (guint n = 0; n < 3; ++n) {
    EXPECT_EQ(records[n].timestamp, n * 10 * PMF_MSECOND);
    EXPECT_GE(records[n].running_time, records[n].timestamp);
  }
}

// A sink pad's peer that the test pushes from by hand.
struct HandFed {
  pmf::ObjectRef<PmfElement> sink;
  pmf::test::PadRef src = pmf::test::make_pad("src", PMF_PAD_SRC);

  explicit HandFed(GType sink_type)
      : sink(pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(g_object_new(sink_type, nullptr)))) {
    pmf_pad_set_active(src.get(), TRUE);
    pmf_pad_link_full(src.get(), PMF_BASE_SINK_PAD(sink.get()), PMF_PAD_LINK_CHECK_NOTHING);
  }
  ~HandFed() { pmf_element_set_state(sink.get(), PMF_STATE_NULL); }

  void start_segment() {
    pmf_pad_push_event(src.get(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }
  // Pushes a segment and buffer 0 from a thread of its own (the push may block in the
  // preroll), storing the push's result in |result|.
  std::thread push_first(std::atomic<PmfFlowReturn> *result) {
    return std::thread([this, result] {
      start_segment();
      *result = pmf_pad_push(src.get(), buffer(0));
    });
  }
  PmfBuffer *buffer(guint64 number) {
    PmfBuffer *buf = pmf::test::numbered_buffer(number);
    PMF_BUFFER_TIMESTAMP(buf) = number * 10 * PMF_MSECOND;
    PMF_BUFFER_DURATION(buf) = 10 * PMF_MSECOND;
    return buf;
  }
};

TEST(BaseSinkTest, AsyncPrerollKeepsTheStateChangePendingUntilTheFirstBuffer) {
  for (bool async : {true, false}) {
    SCOPED_TRACE(async ? "async" : "not async");
    HandFed fed(pmf::test::test_base_sink_get_type());
    g_object_set(fed.sink.get(), "sync", FALSE, "async", async, nullptr);
    const PmfStateChangeReturn paused = async ? PMF_STATE_CHANGE_ASYNC : PMF_STATE_CHANGE_SUCCESS;
    EXPECT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PAUSED), paused);
    PmfState state, pending;
    EXPECT_EQ(pmf_element_get_state(fed.sink.get(), &state, &pending, 0), paused);
    EXPECT_EQ(state, async ? PMF_STATE_READY : PMF_STATE_PAUSED);
    EXPECT_EQ(pending, async ? PMF_STATE_PAUSED : PMF_STATE_VOID_PENDING);

    // The first buffer prerolls either way (completing the asynchronous change), and its
    // push blocks until PLAYING.
    std::atomic<PmfFlowReturn> pushed{PMF_FLOW_CUSTOM_ERROR};
    std::thread streaming = fed.push_first(&pushed);
    EXPECT_EQ(
        pmf_element_get_state(fed.sink.get(), &state, &pending, pmf::test::bound(5 * PMF_SECOND)),
        PMF_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(state, PMF_STATE_PAUSED);
    EXPECT_EQ(pending, PMF_STATE_VOID_PENDING);
    ASSERT_TRUE(pmf::test::eventually(
        [&] { return !pmf::test::test_base_sink_records(fed.sink.get()).empty(); }));
    std::vector<SinkRecord> records = pmf::test::test_base_sink_records(fed.sink.get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].preroll);
    EXPECT_EQ(pushed, PMF_FLOW_CUSTOM_ERROR);

    EXPECT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    streaming.join();
    EXPECT_EQ(pushed, PMF_FLOW_OK);
    EXPECT_EQ(rendered(fed.sink.get()).size(), 1u);
  }
}

// The position the sink reports in time, or -1 when it answers none.
gint64 time_position(PmfElement *sink) {
  gint64 position = -1;
  PmfFormat format = PMF_FORMAT_TIME;
  return pmf_element_query_position(sink, &format, &position) ? position : -1;
}

// Paused after a seek, the sink answers where the buffer it prerolled starts (clipped to the
// segment) itself: elements upstream have passed data from before the segment's start.
TEST(BaseSinkTest, PausedSinkAnswersThePositionOfItsPrerollBuffer) {
  HandFed fed(pmf::test::test_base_sink_get_type());
  ASSERT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);
  std::atomic<PmfFlowReturn> pushed{PMF_FLOW_CUSTOM_ERROR};
  std::thread streaming([&] {
    pmf_pad_push_event(fed.src.get(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME,
                                                                5 * PMF_MSECOND, -1, PMF_SECOND));
    pushed = pmf_pad_push(fed.src.get(), fed.buffer(0));
  });
  PmfState state;
  ASSERT_EQ(
      pmf_element_get_state(fed.sink.get(), &state, nullptr, pmf::test::bound(5 * PMF_SECOND)),
      PMF_STATE_CHANGE_SUCCESS);
  // Buffer 0 covers 0 to 10 ms; the segment starts at 5 ms, at stream time 1 s. (The
  // segment becomes the sink's as the state change completes.)
  EXPECT_TRUE(pmf::test::eventually([&] {
    return time_position(fed.sink.get()) == static_cast<gint64>(PMF_SECOND);
  })) << time_position(fed.sink.get());
  EXPECT_EQ(pushed, PMF_FLOW_CUSTOM_ERROR);
  ASSERT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  streaming.join();
  EXPECT_EQ(pushed, PMF_FLOW_OK);
  // Played (without a clock): to the buffer's end.
  EXPECT_EQ(time_position(fed.sink.get()), static_cast<gint64>(PMF_SECOND + 5 * PMF_MSECOND));
}

TEST(BaseSinkTest, PrerollQueueRendersInStreamOrderOncePlaying) {
  HandFed fed(pmf::test::test_base_sink_get_type());
  PmfBaseSink *base = PMF_BASE_SINK(fed.sink.get());
  g_object_set(fed.sink.get(), "sync", FALSE, "preroll-queue-len", 2, nullptr);
  ASSERT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);

  // Buffer 0 prerolls and waits in the queue with buffer 1; buffer 2 finds the queue full and
  // blocks until PLAYING. The segment ends in the middle of buffer 2.
  std::atomic<PmfFlowReturn> pushed{PMF_FLOW_CUSTOM_ERROR};
  std::thread streaming([&] {
    pmf_pad_push_event(fed.src.get(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0,
                                                                25 * PMF_MSECOND, 0));
    for (guint64 n = 0; n < 3; ++n) {
      if (PmfFlowReturn ret = pmf_pad_push(fed.src.get(), fed.buffer(n)); ret != PMF_FLOW_OK) {
        pushed = ret;
        return;
      }
    }
    pushed = PMF_FLOW_OK;
  });
  ASSERT_TRUE(pmf::test::eventually([&] {
    PMF_BASE_SINK_PREROLL_LOCK(base);
    const bool waiting = base->have_preroll;
    PMF_BASE_SINK_PREROLL_UNLOCK(base);
    return waiting;
  }));
  std::vector<SinkRecord> records = pmf::test::test_base_sink_records(fed.sink.get());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].preroll);

  ASSERT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  streaming.join();
  EXPECT_EQ(pushed, PMF_FLOW_OK);
  std::vector<guint64> offsets;
  for (const SinkRecord &entry : rendered(fed.sink.get()))
    offsets.push_back(entry.offset);
  EXPECT_EQ(offsets, (std::vector<guint64>{0, 1, 2}));
  EXPECT_EQ(pmf::test::test_base_sink_events(fed.sink.get()),
            std::vector<PmfEventType>{PMF_EVENT_NEWSEGMENT});
  // Played to the end of the segment, where buffer 2 was clipped.
  EXPECT_EQ(time_position(fed.sink.get()), static_cast<gint64>(25 * PMF_MSECOND));

  // With nothing queued any more: a buffer inside the segment plays to its own end, one
  // after the segment is dropped.
  PmfBuffer *inside = fed.buffer(3);
  PMF_BUFFER_TIMESTAMP(inside) = 21 * PMF_MSECOND;
  PMF_BUFFER_DURATION(inside) = 2 * PMF_MSECOND;
  EXPECT_EQ(pmf_pad_push(fed.src.get(), pmf_buffer_ref(inside)), PMF_FLOW_OK);
  EXPECT_EQ(pmf_pad_push(fed.src.get(), fed.buffer(4)), PMF_FLOW_OK);
  EXPECT_EQ(rendered(fed.sink.get()).size(), 4u);
  EXPECT_EQ(time_position(fed.sink.get()), static_cast<gint64>(23 * PMF_MSECOND));
  pmf::MiniObjectRef<PmfBuffer> last(pmf::kAdopt, pmf_base_sink_get_last_buffer(base));
  EXPECT_EQ(last.get(), inside);
  pmf_buffer_unref(inside);
}

TEST(BaseSinkTest, RendersListsWholeOrGroupByGroup) {
  struct Case {
    GType (*type)();
    std::vector<guint> expected;  // per render: buffers in the list (0: one buffer)
  };
  for (const Case &c : {Case{pmf::test::test_list_sink_get_type, {3}},
                        Case{pmf::test::test_base_sink_get_type, {0, 0}}}) {
    HandFed fed(c.type());
    g_object_set(fed.sink.get(), "sync", FALSE, "async", FALSE, nullptr);
    ASSERT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    fed.start_segment();
    // Two groups: buffers 0 and 1, then buffer 2.
    PmfBufferList *list = pmf_buffer_list_new();
    PmfBufferListIterator *it = pmf_buffer_list_iterate(list);
    pmf_buffer_list_iterator_add_group(it);
    pmf_buffer_list_iterator_add(it, fed.buffer(0));
    pmf_buffer_list_iterator_add(it, fed.buffer(1));
    pmf_buffer_list_iterator_add_group(it);
    pmf_buffer_list_iterator_add(it, fed.buffer(2));
    pmf_buffer_list_iterator_free(it);
    EXPECT_EQ(pmf_pad_push_list(fed.src.get(), list), PMF_FLOW_OK);

    std::vector<guint> lengths;
    for (const SinkRecord &entry : rendered(fed.sink.get()))
      lengths.push_back(entry.list_length);
    EXPECT_EQ(lengths, c.expected);
  }
}

TEST(BaseSinkTest, LateBuffersAreDroppedAndReportedUpstream) {
  HandFed fed(pmf::test::test_base_sink_get_type());
  // What reaches the pushing pad from the sink.
  struct QosSeen {
    std::atomic<int> events{0};
    std::atomic<gint64> diff{0};
  } seen;
  pmf_pad_set_element_private(fed.src.get(), &seen);
  pmf_pad_set_event_function(fed.src.get(), [](PmfPad *pad, PmfEvent *event) noexcept -> gboolean {
    auto *qos = static_cast<QosSeen *>(pmf_pad_get_element_private(pad));
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_QOS) {
      PmfClockTimeDiff diff;
      pmf_event_parse_qos(event, nullptr, &diff, nullptr);
      qos->diff = diff;
      ++qos->events;
    }
    pmf_event_unref(event);
    return TRUE;
  });
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf::test::manual_clock_new());
  // Every buffer is a second late.
  pmf::test::manual_clock_set_time(clock.get(), PMF_SECOND);
  pmf_element_set_clock(fed.sink.get(), clock.get());
  pmf_element_set_base_time(fed.sink.get(), 0);
  g_object_set(fed.sink.get(), "async", FALSE, "qos", TRUE, "max-lateness",
               static_cast<gint64>(20 * PMF_MSECOND), nullptr);
  ASSERT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  fed.start_segment();
  for (guint64 n = 0; n < 3; ++n) {
    EXPECT_EQ(pmf_pad_push(fed.src.get(), fed.buffer(n)), PMF_FLOW_OK);
  }

  EXPECT_TRUE(rendered(fed.sink.get()).empty());
  EXPECT_GE(seen.events.load(), 1);
  EXPECT_GT(seen.diff.load(), 0);  // late
}

TEST(BaseSinkTest, LastBufferIsTheLastOneRenderedOrPrerolled) {
  struct Case {
    const char *name;
    PmfFormat format;
    gint64 segment_stop;
    bool sync;
    gint64 max_lateness;
    int last;  // the buffer that ends up as "last-buffer"
  };
  // With the clock at 1 s, every buffer is late; buffers last 10 ms from 0 ms.
  const Case cases[] = {
      {"bytes", PMF_FORMAT_BYTES, -1, false, -1, 2},
      {"time, not synchronised", PMF_FORMAT_TIME, -1, false, -1, 2},
      {"time, synchronised, late ones rendered", PMF_FORMAT_TIME, -1, true, -1, 2},
      // The first buffer prerolls, which makes it "last-buffer" before it is found late.
      {"time, synchronised, late ones dropped", PMF_FORMAT_TIME, -1, true, 20 * PMF_MSECOND, 0},
      {"time, the last one after the segment", PMF_FORMAT_TIME, 20 * PMF_MSECOND, false, -1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HandFed fed(pmf::test::test_base_sink_get_type());
    pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf::test::manual_clock_new());
    pmf::test::manual_clock_set_time(clock.get(), PMF_SECOND);
    pmf_element_set_clock(fed.sink.get(), clock.get());
    pmf_element_set_base_time(fed.sink.get(), 0);
    g_object_set(fed.sink.get(), "async", FALSE, "sync", c.sync, "max-lateness", c.max_lateness,
                 nullptr);
    ASSERT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    pmf_pad_push_event(fed.src.get(),
                       pmf_event_new_new_segment(FALSE, 1.0, c.format, 0, c.segment_stop, 0));
    PmfBuffer *pushed[3];
    for (guint64 n = 0; n < 3; ++n) {
      pushed[n] = fed.buffer(n);
      EXPECT_EQ(pmf_pad_push(fed.src.get(), pmf_buffer_ref(pushed[n])), PMF_FLOW_OK);
    }
    pmf::MiniObjectRef<PmfBuffer> last(
        pmf::kAdopt, pmf_base_sink_get_last_buffer(PMF_BASE_SINK(fed.sink.get())));
    EXPECT_EQ(last.get(), pushed[c.last]);
    for (PmfBuffer *buffer : pushed)
      pmf_buffer_unref(buffer);
  }
}

// A sink that neither prerolls nor synchronises keeps "last-buffer" and its position without
// the object lock: what another thread reads meanwhile is always a buffer it was given, in
// stream order, and a position that only grows; at the end both are those of the last buffer.
TEST(BaseSinkTest, LastBufferAndPositionReadWhileStreaming) {
  constexpr guint64 kBuffers = 2000;
  HandFed fed(pmf::test::test_base_sink_get_type());
  g_object_set(fed.sink.get(), "sync", FALSE, "async", FALSE, nullptr);
  ASSERT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  fed.start_segment();
  std::atomic<bool> done{false};
  std::thread streaming([&] {
    for (guint64 n = 0; n < kBuffers; ++n)
      EXPECT_EQ(pmf_pad_push(fed.src.get(), fed.buffer(n)), PMF_FLOW_OK);
    done = true;
  });
  PmfBaseSink *base = PMF_BASE_SINK(fed.sink.get());
  PmfClockTime last_seen = 0;
  gint64 last_position = -1;
  int out_of_order = 0;
  while (!done) {
    pmf::MiniObjectRef<PmfBuffer> last(pmf::kAdopt, pmf_base_sink_get_last_buffer(base));
    if (last) {
      if (PMF_BUFFER_TIMESTAMP(last.get()) < last_seen)
        ++out_of_order;
      last_seen = PMF_BUFFER_TIMESTAMP(last.get());
    }
    const gint64 position = time_position(fed.sink.get());
    if (position < last_position)
      ++out_of_order;
    last_position = position;
  }
  streaming.join();
  EXPECT_EQ(out_of_order, 0);
  pmf::MiniObjectRef<PmfBuffer> last(pmf::kAdopt, pmf_base_sink_get_last_buffer(base));
  ASSERT_TRUE(last);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(last.get()), (kBuffers - 1) * 10 * PMF_MSECOND);
  EXPECT_EQ(time_position(fed.sink.get()), static_cast<gint64>(kBuffers * 10 * PMF_MSECOND));
  EXPECT_EQ(rendered(fed.sink.get()).size(), kBuffers);
}

}  // namespace

// While playing, the position follows the clock through the segment: the segment's position
// moves by the running time since the segment began times the rate (from the start going
// forwards, from the stop going backwards), and the applied rate turns that position into
// stream time. It never passes the last buffer the sink was given.
TEST(BaseSinkTest, PositionFollowsTheClockAtTheSegmentsRates) {
  constexpr gint64 kS = PMF_SECOND;
  struct Case {
    const char *name;
    gdouble rate, applied_rate;
    gint64 start, stop, time;
    gint64 earlier;  // running time taken by an earlier segment of the stream
    gint64 buffer_start, buffer_stop;
    gint64 clock;  // time since the segment began
    gint64 expected;
  };
  const Case cases[] = {
      {"rate 1", 1.0, 1.0, 2 * kS, -1, 2 * kS, 0, 2 * kS, 12 * kS, 3 * kS, 5 * kS},
      {"rate 0.5", 0.5, 1.0, 5 * kS, -1, 5 * kS, 0, 5 * kS, 15 * kS, 4 * kS, 7 * kS},
      {"rate 0.5 after an earlier segment", 0.5, 1.0, 5 * kS, -1, 5 * kS, 2 * kS, 5 * kS, 15 * kS,
       4 * kS, 7 * kS},
      {"rate 2", 2.0, 1.0, 1 * kS, -1, 1 * kS, 0, 1 * kS, 11 * kS, 2 * kS, 5 * kS},
      {"rate 2, a time unlike the start", 2.0, 1.0, 1 * kS, -1, 10 * kS, 0, 1 * kS, 11 * kS, 2 * kS,
       14 * kS},
      {"rate -1", -1.0, 1.0, 3 * kS, 7 * kS, 3 * kS, 0, 3 * kS, 7 * kS, 1500 * PMF_MSECOND,
       5500 * PMF_MSECOND},
      {"rate -0.5", -0.5, 1.0, 3 * kS, 7 * kS, 3 * kS, 0, 3 * kS, 7 * kS, 2 * kS, 6 * kS},
      // Slowed down upstream already: a second of the segment is half a second of the stream.
      {"applied rate 0.5", 1.0, 0.5, 4 * kS, -1, 2 * kS, 0, 4 * kS, 14 * kS, 2 * kS, 3 * kS},
      {"applied rate 2, rate 0.5", 0.5, 2.0, 0, -1, 1 * kS, 0, 0, 10 * kS, 2 * kS, 3 * kS},
      // Reversed upstream: stream time runs back from the time as the position grows.
      {"applied rate -1", 1.0, -1.0, 0, -1, 8 * kS, 0, 0, 10 * kS, 3 * kS, 5 * kS},
      // Past the end of the last buffer, the position waits there.
      {"rate 0.5, past the last buffer", 0.5, 1.0, 5 * kS, -1, 5 * kS, 0, 5 * kS, 6 * kS, 4 * kS,
       6 * kS},
      {"rate -1, past the last buffer", -1.0, 1.0, 3 * kS, 7 * kS, 3 * kS, 0, 6 * kS, 7 * kS,
       2 * kS, 6 * kS},
      // Past the segment's stop, the position is the stop.
      {"rate 2, past the stop", 2.0, 1.0, 1 * kS, 3 * kS, 1 * kS, 0, 1 * kS, 3 * kS, 2 * kS,
       3 * kS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HandFed fed(pmf::test::test_base_sink_get_type());
    pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf::test::manual_clock_new());
    pmf_element_set_clock(fed.sink.get(), clock.get());
    pmf_element_set_base_time(fed.sink.get(), 0);
    g_object_set(fed.sink.get(), "async", FALSE, nullptr);
    ASSERT_EQ(pmf_element_set_state(fed.sink.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    if (c.earlier > 0)
      pmf_pad_push_event(fed.src.get(),
                         pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, c.earlier, 0));
    pmf_pad_push_event(fed.src.get(),
                       pmf_event_new_new_segment_full(FALSE, c.rate, c.applied_rate,
                                                      PMF_FORMAT_TIME, c.start, c.stop, c.time));
    // The buffer's first running time has come: it renders at once.
    pmf::test::manual_clock_set_time(clock.get(), static_cast<PmfClockTime>(c.earlier));
    PmfBuffer *buffer = pmf::test::numbered_buffer(0);
    PMF_BUFFER_TIMESTAMP(buffer) = static_cast<PmfClockTime>(c.buffer_start);
    PMF_BUFFER_DURATION(buffer) = static_cast<PmfClockTime>(c.buffer_stop - c.buffer_start);
    ASSERT_EQ(pmf_pad_push(fed.src.get(), buffer), PMF_FLOW_OK);
    ASSERT_EQ(rendered(fed.sink.get()).size(), 1u);

    pmf::test::manual_clock_set_time(clock.get(), static_cast<PmfClockTime>(c.earlier + c.clock));
    EXPECT_EQ(time_position(fed.sink.get()), c.expected);
  }
}
