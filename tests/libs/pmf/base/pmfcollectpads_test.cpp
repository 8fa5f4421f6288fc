// Collect pads: cycles over three pads fed from three threads, the end of the stream on one
// of them, byte reads across pads, flushing and stopping releasing the pushers, removing a
// pad, and an element wrapping the installed event function.

#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/base/pmfcollectpads.h>
#include <pmf/cxx/lock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using pmf::kAdopt;
using pmf::test::eventually;
using pmf::test::make_pad;
using pmf::test::numbered_buffer;
using pmf::test::PadRef;

// Three (or more) sink pads collected by one collect pads, each fed by a linked source pad,
// and a record of what the collected function saw.
class Collected : public testing::Test {
 protected:
  void SetUp() override { make_pads(3); }
  void TearDown() override {
    pmf_collect_pads_stop(pads_);
    for (auto &thread : threads_)
      thread.join();
    for (auto &feeder : feeders_)
      pmf_pad_set_active(feeder.get(), FALSE);
    for (auto &sink : sinks_)
      pmf_pad_set_active(sink.get(), FALSE);
    g_object_unref(pads_);
  }

  void make_pads(int count) {
    pads_ = pmf_collect_pads_new();
    pmf_collect_pads_set_function(pads_, collected, this);
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      sinks_.push_back(make_pad(("sink" + n).c_str(), PMF_PAD_SINK));
      feeders_.push_back(make_pad(("feeder" + n).c_str(), PMF_PAD_SRC));
      data_.push_back(pmf_collect_pads_add_pad(pads_, sinks_.back().get(), sizeof(PmfCollectData)));
      EXPECT_EQ(
          pmf_pad_link_full(feeders_.back().get(), sinks_.back().get(), PMF_PAD_LINK_CHECK_NOTHING),
          PMF_PAD_LINK_OK);
      pmf_pad_set_active(sinks_.back().get(), TRUE);
      pmf_pad_set_active(feeders_.back().get(), TRUE);
    }
    pmf_collect_pads_start(pads_);
  }

  // Pushes the buffers numbered |numbers| on pad |index|, then an end of stream when |eos|,
  // from a thread of its own; the flow results are kept.
  void feed(int index, std::vector<guint64> numbers, bool eos) {
    threads_.emplace_back([this, index, numbers, eos] {
      for (guint64 number : numbers) {
        PmfFlowReturn ret = pmf_pad_push(feeders_[index].get(), numbered_buffer(number));
        std::lock_guard guard(lock_);
        results_.push_back(ret);
      }
      if (eos)
        pmf_pad_push_event(feeders_[index].get(), pmf_event_new_eos());
    });
  }
  void join() {
    for (auto &thread : threads_)
      thread.join();
    threads_.clear();
  }

  // The default collected function: pops every waiting buffer and records the numbers
  // ("1 1 -" when the third pad had none); all pads empty ends the stream.
  static PmfFlowReturn collected(PmfCollectPads *pads, gpointer user_data) noexcept {
    auto *self = static_cast<Collected *>(user_data);
    if (self->custom_)
      return self->custom_(pads);
    std::string cycle;
    bool any = false;
    for (PmfCollectData *data : self->data_) {
      PmfBuffer *buffer = pmf_collect_pads_pop(pads, data);
      cycle += cycle.empty() ? "" : " ";
      cycle += buffer ? std::to_string(PMF_BUFFER_OFFSET(buffer)) : "-";
      any = any || buffer;
      if (buffer)
        pmf_buffer_unref(buffer);
    }
    std::lock_guard guard(self->lock_);
    self->cycles_.push_back(any ? cycle : "eos");
    return any ? PMF_FLOW_OK : PMF_FLOW_UNEXPECTED;
  }

  std::vector<std::string> cycles() {
    std::lock_guard guard(lock_);
    return cycles_;
  }
  std::vector<PmfFlowReturn> results() {
    std::lock_guard guard(lock_);
    return results_;
  }
  // The pads holding a buffer, as the pushing threads leave them.
  guint queued() {
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(pads_));
    return pads_->queuedpads;
  }

  PmfCollectPads *pads_ = nullptr;
  std::vector<PadRef> sinks_;
  std::vector<PadRef> feeders_;
  std::vector<PmfCollectData *> data_;
  std::vector<std::thread> threads_;
  std::function<PmfFlowReturn(PmfCollectPads *)> custom_;
  std::mutex lock_;
  std::vector<std::string> cycles_;
  std::vector<PmfFlowReturn> results_;
};

TEST_F(Collected, RunsOneCycleWhenEveryPadHoldsABuffer) {
  for (int i = 0; i < 3; ++i)
    feed(i, {1, 2, 3, 4}, false);
  join();
  EXPECT_EQ(cycles(), (std::vector<std::string>{"1 1 1", "2 2 2", "3 3 3", "4 4 4"}));
  EXPECT_EQ(results(), std::vector<PmfFlowReturn>(12, PMF_FLOW_OK));
  EXPECT_EQ(pads_->queuedpads, 0u);
}

TEST_F(Collected, GoesOnWithoutAPadAtItsEndAndEndsWhenAllAre) {
  feed(0, {1}, true);
  feed(1, {1, 2, 3}, true);
  feed(2, {1, 2, 3}, true);
  join();
  EXPECT_EQ(cycles(), (std::vector<std::string>{"1 1 1", "- 2 2", "- 3 3", "eos"}));
  EXPECT_EQ(pads_->eospads, 3u);
  // A pad at its end takes no more data.
  EXPECT_EQ(pmf_pad_push(feeders_[0].get(), numbered_buffer(9)), PMF_FLOW_UNEXPECTED);
}

TEST_F(Collected, HandsTheCollectedResultBackToThePushers) {
  custom_ = [](PmfCollectPads *) { return PMF_FLOW_ERROR; };
  for (int i = 0; i < 3; ++i)
    feed(i, {1}, false);
  join();
  EXPECT_EQ(results(), std::vector<PmfFlowReturn>(3, PMF_FLOW_ERROR));
}

TEST_F(Collected, ReadsBytesAcrossThePads) {
  std::vector<guint> available, read, flushed;
  // Filled in a pushing thread and looked at from here: under the test's lock.
  custom_ = [&](PmfCollectPads *pads) {
    std::lock_guard guard(lock_);
    available.push_back(pmf_collect_pads_available(pads));
    for (PmfCollectData *data : data_) {
      guint8 *bytes = nullptr;
      read.push_back(pmf_collect_pads_read(pads, data, &bytes, 6));
      flushed.push_back(pmf_collect_pads_flush(pads, data, 6));
    }
    available.push_back(pmf_collect_pads_available(pads));
    return PMF_FLOW_OK;
  };
  // Sizes 4, 8 and 10: the second reading finds the first pad emptied.
  const guint sizes[] = {4, 8, 10};
  for (int i = 0; i < 3; ++i) {
    threads_.emplace_back([this, i, size = sizes[i]] {
      pmf_pad_push(feeders_[i].get(), pmf_buffer_new_and_alloc(size));
    });
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(lock_);
    return available.size() == 2;
  }));
  EXPECT_EQ(available, (std::vector<guint>{4, 0}));
  EXPECT_EQ(read, (std::vector<guint>{4, 6, 6}));
  EXPECT_EQ(flushed, (std::vector<guint>{4, 6, 6}));
  // Releases the pushers still waiting.
  pmf_collect_pads_set_flushing(pads_, TRUE);
  join();
}

TEST_F(Collected, ReleasesWaitingPushersWhenFlushingOrStopping) {
  feed(0, {1}, false);
  ASSERT_TRUE(eventually([&] {
    pmf::test::BufferRef waiting(kAdopt, pmf_collect_pads_peek(pads_, data_[0]));
    return waiting && PMF_BUFFER_OFFSET(waiting.get()) == 1;
  }));
  pmf_collect_pads_set_flushing(pads_, TRUE);
  join();
  EXPECT_EQ(results(), std::vector<PmfFlowReturn>{PMF_FLOW_WRONG_STATE});
  EXPECT_EQ(pads_->queuedpads, 0u);

  // A flush-stop takes a pad out of flushing; stopping releases its pusher again.
  pmf_pad_push_event(feeders_[1].get(), pmf_event_new_flush_stop());
  feed(1, {2}, false);
  ASSERT_TRUE(eventually([&] { return queued() == 1; }));
  pmf_collect_pads_stop(pads_);
  join();
  EXPECT_EQ(results(), (std::vector<PmfFlowReturn>{PMF_FLOW_WRONG_STATE, PMF_FLOW_WRONG_STATE}));
  EXPECT_TRUE(cycles().empty());
}

TEST_F(Collected, CompletesTheSetWhenAnEmptyPadIsRemoved) {
  feed(0, {1}, false);
  feed(1, {1}, false);
  ASSERT_TRUE(eventually([&] { return queued() == 2; }));
  EXPECT_TRUE(cycles().empty());
  data_.pop_back();
  EXPECT_TRUE(pmf_collect_pads_remove_pad(pads_, sinks_[2].get()));
  join();
  EXPECT_EQ(cycles(), std::vector<std::string>{"1 1"});
  EXPECT_FALSE(pmf_collect_pads_remove_pad(pads_, sinks_[2].get()));
  EXPECT_EQ(pmf_pad_get_element_private(sinks_[2].get()), nullptr);
}

// An element's event function in front of the installed one, as elements wrap it.
PmfPadEventFunction saved_event = nullptr;
std::atomic<int> wrapped_events{0};

gboolean wrapping_event(PmfPad *pad, PmfEvent *event) noexcept {
  ++wrapped_events;
  return saved_event(pad, event);
}

TEST_F(Collected, KeepsSegmentsPerPadBehindAWrappingEventFunction) {
  wrapped_events = 0;
  saved_event = PMF_PAD_EVENTFUNC(sinks_[0].get());
  pmf_pad_set_event_function(sinks_[0].get(), wrapping_event);
  EXPECT_TRUE(pmf_pad_push_event(feeders_[0].get(),
                                 pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  EXPECT_EQ(wrapped_events.load(), 1);
  EXPECT_EQ(data_[0]->segment.format, PMF_FORMAT_TIME);
  EXPECT_EQ(data_[1]->segment.format, PMF_FORMAT_UNDEFINED);

  PmfBuffer *buffer = numbered_buffer(1);
  PMF_BUFFER_TIMESTAMP(buffer) = 5 * PMF_SECOND;
  threads_.emplace_back([this, buffer] { pmf_pad_push(feeders_[0].get(), buffer); });
  ASSERT_TRUE(eventually([&] { return queued() == 1; }));
  EXPECT_EQ(data_[0]->segment.last_stop, 5 * PMF_SECOND);
}

// An element's larger record, and what its destroy function saw.
struct ElementData {
  PmfCollectData data;
  gint64 extra;
};
std::vector<gint64> destroyed;

void destroy_element_data(PmfCollectData *data) {
  destroyed.push_back(reinterpret_cast<ElementData *>(data)->extra);
}

TEST(CollectPads, KeepsLargerRecordsAndRefusesAPadTwice) {
  destroyed.clear();
  PmfCollectPads *pads = pmf_collect_pads_new();
  PadRef pad = make_pad("sink", PMF_PAD_SINK);
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_collect_pads_add_pad(pads, pad.get(), 4), nullptr));
  auto *record = reinterpret_cast<ElementData *>(
      pmf_collect_pads_add_pad_full(pads, pad.get(), sizeof(ElementData), destroy_element_data));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->extra, 0);
  record->extra = 42;
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_collect_pads_add_pad(pads, pad.get(), sizeof(PmfCollectData)), nullptr));
  g_object_unref(pads);
  // The pad outlives the collect pads and no longer points at their record.
  EXPECT_EQ(pmf_pad_get_element_private(pad.get()), nullptr);
  EXPECT_EQ(destroyed, std::vector<gint64>{42});
}

}  // namespace
