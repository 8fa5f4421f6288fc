// Pad blocking while data flows from a pad task or through running elements: relinking in
// the block callback, flushing and deactivating a blocked pad, synchronous blocks, and the
// block callback's data.

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pmf::test::eventually;
using pmf::test::make_pad;
using pmf::test::numbered_buffer;
using pmf::test::PadRef;
using pmf::test::Recorder;
using Items = std::vector<std::string>;

// A source pad whose task pushes buffers numbered from 0 to |total| - 1 and then end of
// stream, and pauses itself when done or when a push fails. With a |gate|, it waits before
// pushing that buffer until the gate is opened.
class Source {
 public:
  // Without a gate argument the gate lies at G_MAXUINT64, a number the tests do not reach, so
  // loop() never waits.
  explicit Source(guint64 total, guint64 gate = G_MAXUINT64) : total_(total), gate_(gate) {
    pmf_pad_set_active(pad_.get(), TRUE);
  }
  // loop() works on a raw pointer to this object, so the task has to end before the members go.
  // The tests declare the Source after the sinks and recorders, so it also goes before them.
  ~Source() { pmf_pad_stop_task(pad_.get()); }

  PmfPad *pad() const { return pad_.get(); }
  void start() { ASSERT_TRUE(pmf_pad_start_task(pad_.get(), loop, this)); }
  bool done() const { return done_; }
  PmfFlowReturn last() const { return last_; }
  GThread *thread() const { return thread_; }
  bool at_gate() const { return at_gate_; }
  void open_gate() { gate_open_ = true; }

 private:
  // The pad's task calls this again and again until it is paused. With a total of 2, three calls
  // push buffer 0, buffer 1 and end of stream, and the third one pauses the task.
  static void loop(gpointer data) {
    auto *self = static_cast<Source *>(data);
    self->thread_ = g_thread_self();
    // next_ is still the number of the unsent buffer here, so once at_gate() is true the pushes of
    // the buffers below the gate have returned and the thread is outside the pad.
    if (self->next_ == self->gate_) {
      self->at_gate_ = true;
      while (!self->gate_open_)
        std::this_thread::sleep_for(100us);
    }
    if (self->next_ < self->total_) {
      self->last_ = pmf_pad_push(self->pad(), numbered_buffer(self->next_++));
      if (self->last_ == PMF_FLOW_OK)
        return;
    } else {
      pmf_pad_push_event(self->pad(), pmf_event_new_eos());
    }
    // Set after last_, so a test that has seen done() reads the final flow return. It comes before
    // the pause, so done() does not mean that this function has returned.
    self->done_ = true;
    pmf_pad_pause_task(self->pad());
  }

  PadRef pad_ = make_pad("src", PMF_PAD_SRC);
  const guint64 total_;
  const guint64 gate_;
  guint64 next_ = 0;
  std::atomic<bool> at_gate_ = false;
  std::atomic<bool> gate_open_ = false;
  std::atomic<PmfFlowReturn> last_ = PMF_FLOW_OK;
  std::atomic<bool> done_ = false;
  std::atomic<GThread *> thread_ = nullptr;
};

// The upper bound is left out: buffers(5, 8) gives "buffer 5", "buffer 6" and "buffer 7", and
// equal bounds give an empty list.
Items buffers(guint64 from, guint64 to) {
  Items items;
  for (guint64 n = from; n < to; ++n)
    items.push_back("buffer " + std::to_string(n));
  return items;
}

// What the block callback of the relink test does and sees.
struct Relink {
  PmfPad *old_sink;
  PmfPad *new_sink;
  std::atomic<GThread *> callback_thread = nullptr;
  std::atomic<int> blocked_calls = 0;
  std::atomic<int> unblocked_calls = 0;
  std::atomic<int> destroyed = 0;
};

// Moves the blocked source pad over to the new sink, starts a segment there and unblocks.
void relink(PmfPad *pad, gboolean blocked, gpointer data) {
  auto *r = static_cast<Relink *>(data);
  // The unblock at the end of this function installs the function again, so it is called a second
  // time with |blocked| FALSE and must not relink then.
  if (!blocked) {
    ++r->unblocked_calls;
    return;
  }
  ++r->blocked_calls;
  r->callback_thread = g_thread_self();
  EXPECT_TRUE(pmf_pad_unlink(pad, r->old_sink));
  EXPECT_EQ(pmf_pad_link(pad, r->new_sink), PMF_PAD_LINK_OK);
  // Sent into the sink directly because the source pad is still blocked. The held buffer follows
  // after the unblock, so the segment reaches the new sink first.
  EXPECT_TRUE(pmf_pad_send_event(
      r->new_sink, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0)));
  // Taking the place of the callback installed with the block also leads to the release of that
  // callback's data, which |destroyed| counts. The call is asynchronous because it runs in the
  // very thread that is held.
  EXPECT_TRUE(pmf_pad_set_blocked_async(pad, FALSE, relink, data));
}

TEST(PadBlockTest, CallbackRelinksInTheStreamingThreadWithoutLosingData) {
  constexpr guint64 kTotal = 200;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Recorder first, second;
    PadRef old_sink = first.make_sink("first");
    PadRef new_sink = second.make_sink("second");
    Relink r{old_sink.get(), new_sink.get()};
    GThread *source_thread = nullptr;
    {
      // The block is set while the source waits at the gate, at a different buffer each
      // round, and reached by the next push.
      Source source(kTotal, 5 + round);
      ASSERT_EQ(pmf_pad_link(source.pad(), old_sink.get()), PMF_PAD_LINK_OK);
      source.start();
      ASSERT_TRUE(eventually([&] { return source.at_gate(); }));
      // A synchronous block would wait here for a held thread, while the source cannot reach the
      // block until the gate is opened below.
      ASSERT_TRUE(pmf_pad_set_blocked_async_full(source.pad(), TRUE, relink, &r, [](gpointer data) {
        ++static_cast<Relink *>(data)->destroyed;
      }));
      source.open_gate();
      ASSERT_TRUE(eventually([&] { return source.done(); }));
      EXPECT_EQ(source.last(), PMF_FLOW_OK);
      EXPECT_FALSE(pmf_pad_is_blocked(source.pad()));
      source_thread = source.thread();
    }
    const Items before = first.items();
    const Items after = second.items();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "newsegment");
    EXPECT_EQ(after.back(), "eos");
    EXPECT_EQ(before, buffers(0, 5 + round));
    Items all = before;
    // Segment and end of stream are left out to compare buffers alone. In round 0 the first sink
    // has buffers 0 to 4 and the second 5 to 199, together 200 with none lost, repeated or out of
    // order.
    all.insert(all.end(), after.begin() + 1, after.end() - 1);
    EXPECT_EQ(all, buffers(0, kTotal));
    EXPECT_EQ(r.blocked_calls, 1);
    EXPECT_EQ(r.unblocked_calls, 1);
    EXPECT_EQ(r.destroyed, 1);
    EXPECT_EQ(r.callback_thread, source_thread);
  }
}

// Leaves the block in place, so a thread that runs into it stays held until something else
// releases it.
void ignore_block(PmfPad *, gboolean, gpointer) {}

TEST(PadBlockTest, FlushStartReleasesABlockedPushAtOnce) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Recorder recorder;
    PadRef sink = recorder.make_sink();
    Source source(1);
    ASSERT_EQ(pmf_pad_link(source.pad(), sink.get()), PMF_PAD_LINK_OK);
    ASSERT_TRUE(pmf_pad_set_blocked_async(source.pad(), TRUE, ignore_block, nullptr));
    source.start();
    // Blocking means that a thread is held, blocked only that a block is set. The flush has to
    // meet a held push, so having set the block is not enough to go on.
    ASSERT_TRUE(eventually([&] { return pmf_pad_is_blocking(source.pad()); }));

    const auto flushed_at = std::chrono::steady_clock::now();
    // The blocked pad keeps the flush from going on downstream.
    EXPECT_FALSE(pmf_pad_push_event(source.pad(), pmf_event_new_flush_start()));
    ASSERT_TRUE(eventually([&] { return source.done(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - flushed_at, 1s);
    EXPECT_EQ(source.last(), PMF_FLOW_WRONG_STATE);
    EXPECT_FALSE(pmf_pad_is_blocking(source.pad()));
    // The flush frees the thread but does not lift the block, which is why the pad is unblocked
    // separately below.
    EXPECT_TRUE(pmf_pad_is_blocked(source.pad()));
    EXPECT_EQ(recorder.size(), 0u);

    EXPECT_FALSE(pmf_pad_push_event(source.pad(), pmf_event_new_flush_stop()));
    EXPECT_TRUE(pmf_pad_set_blocked(source.pad(), FALSE));
    EXPECT_EQ(pmf_pad_push(source.pad(), numbered_buffer(7)), PMF_FLOW_OK);
    EXPECT_EQ(recorder.items(), (Items{"buffer 7"}));
  }
}

TEST(PadBlockTest, SynchronousBlockReturnsOnceTheThreadIsHeld) {
  Recorder recorder;
  PadRef sink = recorder.make_sink();
  Source source(G_MAXUINT64);
  ASSERT_EQ(pmf_pad_link(source.pad(), sink.get()), PMF_PAD_LINK_OK);
  source.start();
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(pmf_pad_set_blocked(source.pad(), TRUE));
    EXPECT_TRUE(pmf_pad_is_blocking(source.pad()));
    // The thread is already held when the synchronous call returns, so the count can be read
    // without waiting for it to settle.
    const size_t held = recorder.size();
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(recorder.size(), held);
    EXPECT_FALSE(pmf_pad_set_blocked(source.pad(), TRUE));
    ASSERT_TRUE(pmf_pad_set_blocked(source.pad(), FALSE));
    EXPECT_FALSE(pmf_pad_is_blocking(source.pad()));
    ASSERT_TRUE(eventually([&] { return recorder.size() > held; }));
  }
  // Leaving push mode releases the thread held at the block; the task then stops cleanly.
  ASSERT_TRUE(pmf_pad_set_blocked(source.pad(), TRUE));
  EXPECT_TRUE(pmf_pad_set_active(source.pad(), FALSE));
  ASSERT_TRUE(eventually([&] { return source.done(); }));
  EXPECT_EQ(source.last(), PMF_FLOW_WRONG_STATE);
  EXPECT_TRUE(pmf_pad_stop_task(source.pad()));
}

TEST(PadBlockTest, BlockDataIsReleasedOnceWhateverHappensToTheBlock) {
  int destroyed = 0;
  auto count = [](gpointer data) { ++*static_cast<int *>(data); };
  {
    PadRef pad = make_pad("src", PMF_PAD_SRC);
    // Unblocking an unblocked pad keeps nothing.
    EXPECT_FALSE(pmf_pad_set_blocked_async_full(pad.get(), FALSE, ignore_block, &destroyed, count));
    // The data is released although the call returned FALSE, so a caller must not free it again
    // after a refusal.
    EXPECT_EQ(destroyed, 1);
    // Replaced by the next callback.
    EXPECT_TRUE(pmf_pad_set_blocked_async_full(pad.get(), TRUE, ignore_block, &destroyed, count));
    EXPECT_EQ(destroyed, 1);
    int unblocked = 0;
    // This callback comes without a release function. It pushes out the earlier one, whose data is
    // released and takes the count from 1 to 2.
    EXPECT_TRUE(pmf_pad_set_blocked_async(
        pad.get(), FALSE,
        [](PmfPad *, gboolean blocked, gpointer data) {
          EXPECT_FALSE(blocked);
          ++*static_cast<int *>(data);
        },
        &unblocked));
    EXPECT_EQ(destroyed, 2);
    // No thread was held: the unblock is done at once.
    EXPECT_EQ(unblocked, 1);
    // Still installed when the pad goes.
    EXPECT_TRUE(pmf_pad_set_blocked_async_full(pad.get(), TRUE, ignore_block, &destroyed, count));
  }
  // One release each for the refused call, the replaced callback and the end of the pad. The
  // counter lives outside the inner scope because the last release comes as |pad| leaves it.
  EXPECT_EQ(destroyed, 3);
}

gboolean slow_down(PmfPad *, PmfMiniObject *, gpointer) {
  // At 100 microseconds or more a buffer, 400 buffers would take at least 40 milliseconds, which
  // leaves time to set the block after the fifth.
  std::this_thread::sleep_for(100us);
  return TRUE;
}

PadRef static_pad(PmfElement *element, const gchar *name) {
  return PadRef(pmf::kAdopt, pmf_element_get_static_pad(element, name));
}

TEST(PadBlockTest, CallbackMovesARunningStreamToAnotherElement) {
  using pmf::test::make_test_element;
  constexpr guint kBuffers = 400, kSize = 10;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pmf::test::ElementChain spare({make_test_element(pmf::test::test_sink_get_type(), "spare")},
                                  false);
    // The spare sink has to be playing before the callback links it, since the held buffer goes
    // into it as soon as the pad is unblocked.
    ASSERT_EQ(spare.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    pmf::test::ElementChain chain({make_test_element(pmf::test::test_src_get_type(), "src"),
                                   make_test_element(pmf::test::test_filter_get_type(), nullptr),
                                   make_test_element(pmf::test::test_sink_get_type(), "sink")});
    g_object_set(chain[0], "num-buffers", kBuffers, "buffer-size", kSize, nullptr);
    PadRef filter_src = static_pad(chain[1], "src");
    PadRef old_sink = static_pad(chain[2], "sink");
    PadRef new_sink = static_pad(spare[0], "sink");
    // Keeps the stream flowing long enough to be caught in the middle.
    pmf_pad_add_buffer_probe(old_sink.get(), G_CALLBACK(slow_down), nullptr);
    Relink r{old_sink.get(), new_sink.get()};

    ASSERT_EQ(chain.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    ASSERT_TRUE(eventually([&] { return pmf::test::test_sink_get_stats(chain[2]).buffers >= 5; }));
    ASSERT_TRUE(pmf_pad_set_blocked_async_full(
        filter_src.get(), TRUE, relink, &r,
        [](gpointer data) { ++static_cast<Relink *>(data)->destroyed; }));
    ASSERT_TRUE(pmf::test::test_sink_wait_eos(spare[0], 10 * G_USEC_PER_SEC));

    const pmf::test::TestSinkStats before = pmf::test::test_sink_get_stats(chain[2]);
    const pmf::test::TestSinkStats after = pmf::test::test_sink_get_stats(spare[0]);
    // Where the stream is cut depends on timing, so only the sums are fixed: 400 buffers and 4000
    // bytes. A cut after 12 buffers leaves 388 for the spare sink.
    EXPECT_EQ(before.buffers + after.buffers, kBuffers);
    EXPECT_EQ(before.bytes + after.bytes, guint64{kBuffers} * kSize);
    EXPECT_TRUE(before.in_order);
    EXPECT_EQ(before.events, (std::vector<PmfEventType>{PMF_EVENT_NEWSEGMENT}));
    EXPECT_EQ(after.events, (std::vector<PmfEventType>{PMF_EVENT_NEWSEGMENT, PMF_EVENT_EOS}));
    EXPECT_EQ(r.blocked_calls, 1);
    EXPECT_EQ(r.unblocked_calls, 1);
    EXPECT_EQ(r.destroyed, 1);
    // The source's streaming thread ran the callback.
    EXPECT_NE(r.callback_thread, nullptr);
    EXPECT_NE(r.callback_thread, g_thread_self());
  }
}

}  // namespace
