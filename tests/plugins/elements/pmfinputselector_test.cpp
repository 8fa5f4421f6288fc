// "input-selector": pads named in request order, the first input with data goes through,
// inactive inputs dropped with OK and a discontinuity afterwards, switches that keep the
// running time continuous whatever the inputs' segments, select-all, sync-streams, queries,
// and two concurrently streaming inputs switched from the application thread.

#include "plugins/elements/pmfinputselector.h"
#include "tests/plugins/elements/routing_fixture.h"
#include "tests/support/pmf_test_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <thread>

namespace pmf::elements::test {
namespace {

constexpr PmfClockTime kFrame = 100 * PMF_MSECOND;

class InputSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 0; n < 2; ++n) {
      sinkpads_[n] = request_pad(selector_.get(), "sink%d");
      inputs_[n] = feed(sinkpads_[n].get(), n == 0 ? "a" : "b");
    }
    output_ = recorder_.make_sink();
    link(static_pad(selector_.get(), "src").get(), output_.get());
    ASSERT_NE(pmf_element_set_state(selector_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }
  void TearDown() override { pmf_element_set_state(selector_.get(), PMF_STATE_NULL); }

  // Buffer |frame| of input |n|, whose segment starts at |offsets_[n]|; numbered n * 1000 +
  // frame so that the recorder tells the inputs apart.
  PmfFlowReturn push(int n, guint64 frame) {
    return pmf_pad_push(inputs_[n].get(),
                        timed_buffer(n * 1000 + frame, offsets_[n] + frame * kFrame, kFrame));
  }
  void start_segments() {
    for (int n = 0; n < 2; ++n)
      EXPECT_TRUE(
          pmf_pad_push_event(inputs_[n].get(), time_segment(static_cast<gint64>(offsets_[n]))));
  }
  void select(int n) {
    g_object_set(selector_.get(), "active-pad", n < 0 ? nullptr : sinkpads_[n].get(), nullptr);
  }
  PmfPad *active() { return pad_property(selector_.get(), "active-pad"); }

  ElementRef selector_ = make_element(PMF_TYPE_INPUT_SELECTOR, "isel");
  std::array<PadRef, 2> sinkpads_;
  std::array<PadRef, 2> inputs_;
  std::array<PmfClockTime, 2> offsets_ = {0, 0};
  StreamRecorder recorder_;
  PadRef output_;
};

TEST_F(InputSelectorTest, PadsAreNamedInRequestOrderAndCounted) {
  EXPECT_STREQ(PMF_PAD_NAME(sinkpads_[0].get()), "sink0");
  EXPECT_STREQ(PMF_PAD_NAME(sinkpads_[1].get()), "sink1");
  PadRef third = request_pad(selector_.get(), "sink%d");
  EXPECT_STREQ(PMF_PAD_NAME(third.get()), "sink2");
  guint n_pads = 0;
  g_object_get(selector_.get(), "n-pads", &n_pads, nullptr);
  EXPECT_EQ(n_pads, 3u);
  pmf_element_release_request_pad(selector_.get(), third.get());
  g_object_get(selector_.get(), "n-pads", &n_pads, nullptr);
  EXPECT_EQ(n_pads, 2u);
}

TEST_F(InputSelectorTest, FirstInputWithDataGoesThroughOthersAreDroppedWithOk) {
  EXPECT_EQ(active(), nullptr);
  NotifyCounter notified(selector_.get(), "active-pad");
  start_segments();
  EXPECT_EQ(active(), sinkpads_[0].get());
  EXPECT_EQ(notified.count(), 1);
  EXPECT_EQ(push(0, 0), PMF_FLOW_OK);
  EXPECT_EQ(push(1, 0), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(inputs_[1].get(), pmf_event_new_eos()));
  EXPECT_EQ(push(0, 1), PMF_FLOW_OK);

  EXPECT_EQ(recorder_.kinds(), (std::vector<std::string>{"newsegment", "buffer 0", "buffer 1"}));
}

TEST_F(InputSelectorTest, FirstBufferAfterDropsIsADiscontinuity) {
  start_segments();
  EXPECT_EQ(push(0, 0), PMF_FLOW_OK);
  EXPECT_EQ(push(1, 0), PMF_FLOW_OK);  // dropped
  select(1);
  EXPECT_EQ(push(1, 1), PMF_FLOW_OK);
  EXPECT_EQ(push(1, 2), PMF_FLOW_OK);
  std::vector<Item> buffers = recorder_.buffers();
  ASSERT_EQ(buffers.size(), 3u);
  EXPECT_FALSE(buffers[0].discont);
  EXPECT_TRUE(buffers[1].discont);
  EXPECT_FALSE(buffers[2].discont);
}

// Both inputs run in parallel, frame by frame; the second input's stream may lie anywhere in
// its segment. Whatever the segments, downstream sees each buffer at its input's running
// time, so the running time goes on across the switches.
class InputSelectorSwitchTest : public InputSelectorTest,
                                public ::testing::WithParamInterface<PmfClockTime> {};

TEST_P(InputSelectorSwitchTest, KeepsTheRunningTimeContinuous) {
  offsets_[1] = GetParam();
  start_segments();
  for (guint64 frame = 0; frame < 12; ++frame) {
    if (frame == 4)
      select(1);
    if (frame == 8)
      select(0);
    EXPECT_EQ(push(0, frame), PMF_FLOW_OK);
    EXPECT_EQ(push(1, frame), PMF_FLOW_OK);
  }

  EXPECT_EQ(recorder_.kinds(),
            (std::vector<std::string>{"newsegment", "buffer 0", "buffer 1", "buffer 2", "buffer 3",
                                      // switch: the first input's segment ends, the second's
                                      // starts where the running time is
                                      "newsegment", "newsegment", "buffer 1004", "buffer 1005",
                                      "buffer 1006", "buffer 1007", "newsegment", "newsegment",
                                      "buffer 8", "buffer 9", "buffer 10", "buffer 11"}));
  std::vector<Item> items = recorder_.items();
  EXPECT_TRUE(items[5].update);
  EXPECT_FALSE(items[6].update);
  EXPECT_EQ(items[6].start, static_cast<gint64>(offsets_[1] + 3 * kFrame));
  for (const Item &buffer : recorder_.buffers())
    EXPECT_EQ(buffer.running_time, static_cast<gint64>((buffer.number % 1000) * kFrame))
        << "buffer " << buffer.number;
}

INSTANTIATE_TEST_SUITE_P(SegmentOffsets, InputSelectorSwitchTest,
                         ::testing::Values(0, 10 * PMF_SECOND, 250 * PMF_MSECOND));

TEST_F(InputSelectorTest, SwitchingToTheActivePadChangesNothing) {
  start_segments();
  EXPECT_EQ(push(0, 0), PMF_FLOW_OK);
  NotifyCounter notified(selector_.get(), "active-pad");
  select(0);
  EXPECT_EQ(push(0, 1), PMF_FLOW_OK);
  EXPECT_EQ(recorder_.kinds(), (std::vector<std::string>{"newsegment", "buffer 0", "buffer 1"}));
  EXPECT_EQ(notified.count(), 0);
  select(1);
  EXPECT_EQ(notified.count(), 1);
}

TEST_F(InputSelectorTest, RefusesAPadOfAnotherElement) {
  PadRef foreign = pmf::test::make_pad("foreign", PMF_PAD_SINK);
  start_segments();
  PMF_EXPECT_WARNING(g_object_set(selector_.get(), "active-pad", foreign.get(), nullptr));
  EXPECT_EQ(active(), sinkpads_[0].get());
}

TEST_F(InputSelectorTest, SelectAllLetsEveryInputThroughAndEndsWithTheLast) {
  g_object_set(selector_.get(), "select-all", TRUE, nullptr);
  start_segments();
  EXPECT_EQ(push(0, 0), PMF_FLOW_OK);
  EXPECT_EQ(push(1, 0), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(inputs_[0].get(), pmf_event_new_eos()));
  EXPECT_EQ(recorder_.kinds(),
            (std::vector<std::string>{"newsegment", "newsegment", "buffer 0", "buffer 1000"}));
  EXPECT_TRUE(pmf_pad_push_event(inputs_[1].get(), pmf_event_new_eos()));
  EXPECT_EQ(recorder_.kinds().back(), "eos");
}

TEST_F(InputSelectorTest, SyncStreamsHoldsInactiveInputsLevelWithTheActiveOne) {
  g_object_set(selector_.get(), "sync-streams", TRUE, nullptr);
  start_segments();
  EXPECT_EQ(push(0, 0), PMF_FLOW_OK);

  std::atomic<bool> done = false;
  std::atomic<pid_t> ahead_tid{0};
  auto ahead = std::async(std::launch::async, [&] {
    ahead_tid = pmf::test::current_thread_id();
    PmfFlowReturn ret = push(1, 5);
    done = true;
    return ret;
  });
  EXPECT_EQ(push(0, 3), PMF_FLOW_OK);
  // Held: waiting in the selector, not through it.
  pmf::test::wait_until_blocked(ahead_tid);
  EXPECT_FALSE(done) << "the inactive input ran ahead of the active one";
  EXPECT_EQ(push(0, 5), PMF_FLOW_OK);
  EXPECT_EQ(ahead.get(), PMF_FLOW_OK);
  EXPECT_EQ(recorder_.kinds(),
            (std::vector<std::string>{"newsegment", "buffer 0", "buffer 3", "buffer 5"}));
}

TEST_F(InputSelectorTest, WaitingInputsAreReleasedWhenTheSelectorStops) {
  g_object_set(selector_.get(), "sync-streams", TRUE, nullptr);
  start_segments();
  EXPECT_EQ(push(0, 0), PMF_FLOW_OK);
  std::atomic<pid_t> waiting_tid{0};
  auto waiting = std::async(std::launch::async, [&] {
    waiting_tid = pmf::test::current_thread_id();
    return push(1, 5);
  });
  EXPECT_TRUE(pmf::test::wait_until_blocked(waiting_tid));
  pmf_element_set_state(selector_.get(), PMF_STATE_READY);
  EXPECT_EQ(waiting.get(), PMF_FLOW_WRONG_STATE);
}

// A latency query function answering |live|, |min| and |max| from the pad's element private.
struct Latency {
  gboolean live;
  PmfClockTime min, max;
};

gboolean answer_latency(PmfPad *pad, PmfQuery *query) noexcept {
  auto *latency = static_cast<Latency *>(pmf_pad_get_element_private(pad));
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY || !latency)
    return FALSE;
  pmf_query_set_latency(query, latency->live, latency->min, latency->max);
  return TRUE;
}

TEST_F(InputSelectorTest, LatencyIsTheLargestOfTheLiveInputs) {
  Latency latencies[] = {{TRUE, 10 * PMF_MSECOND, 100 * PMF_MSECOND},
                         {TRUE, 20 * PMF_MSECOND, 50 * PMF_MSECOND}};
  for (int n = 0; n < 2; ++n) {
    pmf_pad_set_element_private(inputs_[n].get(), &latencies[n]);
    pmf_pad_set_query_function(inputs_[n].get(), answer_latency);
  }
  pmf::MiniObjectRef<PmfQuery> query(pmf::kAdopt, pmf_query_new_latency());
  ASSERT_TRUE(pmf_pad_peer_query(output_.get(), query.get()));
  gboolean live;
  PmfClockTime min, max;
  pmf_query_parse_latency(query.get(), &live, &min, &max);
  EXPECT_TRUE(live);
  EXPECT_EQ(min, 20 * PMF_MSECOND);
  EXPECT_EQ(max, 50 * PMF_MSECOND);

  // No input answers: no answer.
  for (PadRef &input : inputs_)
    pmf_pad_set_element_private(input.get(), nullptr);
  EXPECT_FALSE(pmf_pad_peer_query(output_.get(), query.get()));
}

TEST_F(InputSelectorTest, UpstreamEventsGoToTheActiveInput) {
  for (int n = 0; n < 2; ++n) {
    pmf_pad_set_event_function(inputs_[n].get(),
                               [](PmfPad *pad, PmfEvent *event) noexcept -> gboolean {
                                 pmf_event_unref(event);
                                 g_object_set_data(G_OBJECT(pad), "got-event", GINT_TO_POINTER(1));
                                 return TRUE;
                               });
  }
  PmfEvent *seek = pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                      0, PMF_SEEK_TYPE_NONE, -1);
  // Without an active input the event goes nowhere.
  EXPECT_FALSE(pmf_pad_push_event(output_.get(), pmf_event_ref(seek)));
  select(1);
  EXPECT_TRUE(pmf_pad_push_event(output_.get(), seek));
  EXPECT_EQ(g_object_get_data(G_OBJECT(inputs_[0].get()), "got-event"), nullptr);
  EXPECT_NE(g_object_get_data(G_OBJECT(inputs_[1].get()), "got-event"), nullptr);
}

// Two inputs pushed by their own threads, the inactive one held level with the active one by
// "sync-streams", switched back and forth by the application thread while they run. Each
// buffer let through keeps its input's running time, and the running time never goes back:
// data of the new input from before the switch lies before its segment and is clipped.
TEST_F(InputSelectorTest, SwitchingBetweenTwoRunningInputsKeepsSegmentsConsistent) {
  constexpr guint64 kFrames = 400;
  g_object_set(selector_.get(), "sync-streams", TRUE, nullptr);
  offsets_[1] = 7 * PMF_SECOND;
  start_segments();
  std::atomic<bool> error = false;
  std::atomic<int> finished = 0, switches = 0;
  std::array<std::atomic<bool>, 2> done = {false, false};
  // The switch an input waits for before its next buffer, -1 while it streams: until that
  // switch it has nothing to push.
  std::array<std::atomic<int>, 2> waiting_for = {-1, -1};
  auto stream = [&](int n) {
    for (guint64 frame = 0; frame < kFrames; ++frame) {
      // Switches come while each input runs, however busy the machine is.
      if (frame % 50 == 0) {
        const int needed = static_cast<int>(frame / 50);
        waiting_for[n] = needed;
        pmf::test::eventually([&] { return switches >= needed; });
        waiting_for[n] = -1;
      }
      if (push(n, frame) != PMF_FLOW_OK)
        error = true;
    }
    pmf_pad_push_event(inputs_[n].get(), pmf_event_new_eos());
    done[n] = true;
    ++finished;
  };
  auto buffers_of = [&](int n) {
    return std::ranges::count_if(recorder_.buffers(), [n](const Item &item) {
      return static_cast<int>(item.number / 1000) == n;
    });
  };
  std::thread first(stream, 0), second(stream, 1);
  while (finished < 2) {
    const int n = ++switches % 2;
    const auto before = buffers_of(n);
    select(n);
    // The input switched to gets a buffer through before the next switch, so that no switch
    // is taken back before it was seen downstream, however the threads are scheduled. An
    // input held for a later switch cannot: the switch count has to move on first. One
    // released by this switch but not yet awake is waited for.
    pmf::test::eventually(
        [&] { return done[n] || waiting_for[n] > switches || buffers_of(n) > before; });
  }
  first.join();
  second.join();
  EXPECT_FALSE(error);

  gint64 last = -1;
  int updates = 0, passed = 0;
  for (const Item &item : recorder_.items()) {
    if (item.kind == "newsegment" && item.update)
      ++updates;
    if (item.kind != "buffer" || item.running_time == -1)
      continue;
    ++passed;
    EXPECT_EQ(item.running_time, static_cast<gint64>((item.number % 1000) * kFrame))
        << "buffer " << item.number;
    EXPECT_GE(item.running_time, last) << "buffer " << item.number;
    last = item.running_time;
  }
  EXPECT_GT(updates, 0) << "no switch happened while the inputs ran";
  EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace pmf::elements::test
