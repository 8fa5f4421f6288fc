// The data queue: its level, blocking push and pop between threads, the full and empty
// notifications, flushing, dropping by type and changed limits. Waits are for conditions the
// test can observe, never for time.

#include "tests/support/pmf_test_log.h"

#include <pmf/base/pmfdataqueue.h>
#include <pmf/pmfbuffer.h>
#include <pmf/pmfevent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The counter is shared by the tests, and releasing a queue at the end of one can still raise it,
// so a test has to zero it before it measures.
std::atomic<int> destroyed_items{0};

// Gives back the item's reference to its object, then frees the item itself, which must not be
// touched afterwards.
void destroy_item(gpointer data) {
  auto *item = static_cast<PmfDataQueueItem *>(data);
  pmf_mini_object_unref(item->object);
  g_free(item);
  destroyed_items++;
}

// The item takes over the caller's reference to |object|. Whoever holds the item calls destroy
// once: the test after a pop or a refused push, the queue for what it drops, flushes or still
// holds at its end.
PmfDataQueueItem *new_item(PmfMiniObject *object, guint size, guint64 duration, gboolean visible) {
  auto *item = g_new0(PmfDataQueueItem, 1);
  *item = {object, size, duration, visible, destroy_item};
  return item;
}

PmfDataQueueItem *buffer_item(guint size, guint64 duration = 0, gboolean visible = TRUE) {
  return new_item(PMF_MINI_OBJECT_CAST(pmf_buffer_new_and_alloc(size)), size, duration, visible);
}

// Size and duration are 0 and the item is not visible, so it adds nothing to any part of the
// level.
PmfDataQueueItem *event_item() {
  return new_item(PMF_MINI_OBJECT_CAST(pmf_event_new_eos()), 0, 0, FALSE);
}

// Full when the visible items reach the limit that |checkdata| points to.
gboolean full_at_limit(PmfDataQueue *, guint visible, guint, guint64, gpointer checkdata) {
  // The limit is loaded at each check, so a test can change it while a producer waits.
  return visible >= static_cast<std::atomic<guint> *>(checkdata)->load();
}

// Counts the queue's full and empty notifications and lets a test wait for them.
struct Notifications {
  // Atomic because the notification comes while another thread pushes or pops and the test's
  // thread polls the count.
  std::atomic<int> full{0};
  std::atomic<int> empty{0};

  static void on_full(PmfDataQueue *, gpointer self) { static_cast<Notifications *>(self)->full++; }
  static void on_empty(PmfDataQueue *, gpointer self) {
    static_cast<Notifications *>(self)->empty++;
  }
};

// There is no timeout: a notification that never comes hangs the test. Counts run from the start
// of the test, so |value| is a total and not an increase.
void wait_until(const std::atomic<int> &counter, int value) {
  while (counter.load() < value)
    std::this_thread::yield();
}

PmfDataQueueSize level_of(PmfDataQueue *queue) {
  PmfDataQueueSize level;
  pmf_data_queue_get_level(queue, &level);
  return level;
}

// The queue holds the addresses of limit_ and notified_, so it has to go first: TearDown releases
// it before the members are destroyed. A test joins its threads before it returns.
class DataQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    destroyed_items = 0;
    queue_ = pmf_data_queue_new(full_at_limit, &limit_);
    g_signal_connect(queue_, "full", G_CALLBACK(Notifications::on_full), &notified_);
    g_signal_connect(queue_, "empty", G_CALLBACK(Notifications::on_empty), &notified_);
  }
  void TearDown() override { g_object_unref(queue_); }

  std::atomic<guint> limit_{2};
  Notifications notified_;
  PmfDataQueue *queue_ = nullptr;
};

TEST_F(DataQueueTest, KeepsTheLevelOfWhatItHolds) {
  ASSERT_TRUE(pmf_data_queue_is_empty(queue_));
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(100, 40 * PMF_MSECOND)));
  ASSERT_TRUE(pmf_data_queue_push(queue_, event_item()));
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(28, 20 * PMF_MSECOND)));
  PmfDataQueueSize level = level_of(queue_);
  // The event counts for nothing here: two visible buffers, 100 + 28 = 128 bytes and 40 + 20 = 60
  // ms. Two visible items also reach the limit of 2.
  EXPECT_EQ(level.visible, 2u);
  EXPECT_EQ(level.bytes, 128u);
  EXPECT_EQ(level.time, guint64(60 * PMF_MSECOND));
  EXPECT_TRUE(pmf_data_queue_is_full(queue_));
  EXPECT_FALSE(pmf_data_queue_is_empty(queue_));

  guint bytes = 0, visible = 0;
  guint64 time = 0;
  // The variables are written through varargs, so their types must match the properties: guint for
  // bytes and visible, guint64 for time.
  g_object_get(queue_, "current-level-bytes", &bytes, "current-level-visible", &visible,
               "current-level-time", &time, nullptr);
  EXPECT_EQ(bytes, 128u);
  EXPECT_EQ(visible, 2u);
  EXPECT_EQ(time, guint64(60 * PMF_MSECOND));

  // Items come out in order and take their share of the level with them.
  PmfDataQueueItem *item = nullptr;
  ASSERT_TRUE(pmf_data_queue_pop(queue_, &item));
  EXPECT_EQ(item->size, 100u);
  item->destroy(item);
  ASSERT_TRUE(pmf_data_queue_pop(queue_, &item));
  EXPECT_TRUE(PMF_IS_EVENT(item->object));
  item->destroy(item);
  level = level_of(queue_);
  EXPECT_EQ(level.visible, 1u);
  EXPECT_EQ(level.bytes, 28u);
  EXPECT_EQ(level.time, guint64(20 * PMF_MSECOND));
  EXPECT_FALSE(pmf_data_queue_is_full(queue_));

  // Flushing drops and releases the rest.
  destroyed_items = 0;
  pmf_data_queue_flush(queue_);
  // The two popped items were destroyed before the counter was zeroed, so only the 28-byte buffer
  // counts.
  EXPECT_EQ(destroyed_items.load(), 1);
  level = level_of(queue_);
  EXPECT_EQ(level.visible, 0u);
  EXPECT_EQ(level.bytes, 0u);
  EXPECT_EQ(level.time, 0u);
  EXPECT_TRUE(pmf_data_queue_is_empty(queue_));
  // Reaching the limit or being emptied by a flush notifies nobody; it takes a push that finds the
  // queue full or a pop that finds it empty, and neither happened.
  EXPECT_EQ(notified_.full.load() + notified_.empty.load(), 0);
}

TEST_F(DataQueueTest, PushWaitsForRoomAfterSayingTheQueueIsFull) {
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(1)));
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(2)));
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    EXPECT_TRUE(pmf_data_queue_push(queue_, buffer_item(3)));
    pushed++;
  });
  wait_until(notified_.full, 1);
  // Told it is full, the producer waits: the third item is not in.
  EXPECT_EQ(level_of(queue_).visible, 2u);
  // This cannot race: push has no room to return until the pop below.
  EXPECT_EQ(pushed.load(), 0);

  PmfDataQueueItem *item = nullptr;
  ASSERT_TRUE(pmf_data_queue_pop(queue_, &item));
  item->destroy(item);
  // Joining first makes the third item's arrival certain; with the first gone, 2 + 3 = 5 bytes
  // remain.
  producer.join();
  EXPECT_EQ(pushed.load(), 1);
  EXPECT_EQ(level_of(queue_).bytes, 5u);
}

TEST_F(DataQueueTest, PopWaitsForAnItemAfterSayingTheQueueIsEmpty) {
  PmfDataQueueItem *item = nullptr;
  std::thread consumer([&] { EXPECT_TRUE(pmf_data_queue_pop(queue_, &item)); });
  wait_until(notified_.empty, 1);
  // Pushed only after the notification. An earlier push could satisfy the pop at once, and the
  // wait above would never end.
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(7)));
  consumer.join();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->size, 7u);
  item->destroy(item);
  EXPECT_TRUE(pmf_data_queue_is_empty(queue_));
}

TEST_F(DataQueueTest, FlushingWakesWaitersAndRefusesItems) {
  PmfDataQueueItem *item = nullptr;
  std::thread consumer([&] { EXPECT_FALSE(pmf_data_queue_pop(queue_, &item)); });
  wait_until(notified_.empty, 1);
  // No item ever arrives, so flushing alone can end the pop, which fails and leaves |item| null.
  pmf_data_queue_set_flushing(queue_, TRUE);
  consumer.join();
  EXPECT_EQ(item, nullptr);

  // While flushing nothing goes in or out; a refused item stays the caller's.
  PmfDataQueueItem *refused = buffer_item(1);
  EXPECT_FALSE(pmf_data_queue_push(queue_, refused));
  refused->destroy(refused);
  EXPECT_FALSE(pmf_data_queue_pop(queue_, &item));

  // A producer waiting on a full queue is woken too.
  pmf_data_queue_set_flushing(queue_, FALSE);
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(1)));
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(1)));
  // Created outside the thread so that the test still has the pointer to destroy once the push is
  // refused.
  PmfDataQueueItem *waiting = buffer_item(1);
  std::thread producer([&] { EXPECT_FALSE(pmf_data_queue_push(queue_, waiting)); });
  wait_until(notified_.full, 1);
  pmf_data_queue_set_flushing(queue_, TRUE);
  producer.join();
  waiting->destroy(waiting);
  // Setting flushing wakes the waiter but keeps the two queued items; TearDown releases them.
  EXPECT_EQ(level_of(queue_).visible, 2u);
}

TEST_F(DataQueueTest, RaisedLimitsLetAWaitingPushIn) {
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(1)));
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(1)));
  std::thread producer([&] { EXPECT_TRUE(pmf_data_queue_push(queue_, buffer_item(1))); });
  wait_until(notified_.full, 1);
  // The new limit is stored before the queue is told. The other way round, the woken producer
  // could check against 2 again and go back to waiting.
  limit_ = 3;
  pmf_data_queue_limits_changed(queue_);
  producer.join();
  EXPECT_EQ(level_of(queue_).visible, 3u);
}

TEST_F(DataQueueTest, DropsTheFirstItemOfAType) {
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(10)));
  ASSERT_TRUE(pmf_data_queue_push(queue_, event_item()));
  ASSERT_TRUE(pmf_data_queue_push(queue_, buffer_item(20)));

  // The search passes over the 10-byte buffer at the head to reach the event, and the queue
  // destroys what it drops.
  EXPECT_TRUE(pmf_data_queue_drop_head(queue_, PMF_TYPE_EVENT));
  EXPECT_EQ(destroyed_items.load(), 1);
  EXPECT_FALSE(pmf_data_queue_drop_head(queue_, PMF_TYPE_EVENT));
  EXPECT_TRUE(pmf_data_queue_drop_head(queue_, PMF_TYPE_BUFFER));
  PmfDataQueueSize level = level_of(queue_);
  EXPECT_EQ(level.visible, 1u);
  EXPECT_EQ(level.bytes, 20u);

  PmfDataQueueItem *item = nullptr;
  ASSERT_TRUE(pmf_data_queue_pop(queue_, &item));
  EXPECT_EQ(item->size, 20u);
  item->destroy(item);
}

// The full callback runs without the queue's lock, so it may make room itself; the push then
// goes through without waiting.
TEST(DataQueueCallbackTest, FullCallbackMayMakeRoom) {
  // Plain ints are enough because everything in this test runs in one thread.
  struct Owner {
    int full = 0;
    int empty = 0;
  } owner;
  PmfDataQueue *queue = pmf_data_queue_new_full(
      [](PmfDataQueue *, guint visible, guint, guint64, gpointer) -> gboolean {
        return visible >= 1;
      },
      [](PmfDataQueue *q, gpointer data) {
        static_cast<Owner *>(data)->full++;
        // Without this drop the second push would wait forever, as no other thread pops.
        pmf_data_queue_drop_head(q, PMF_TYPE_BUFFER);
      },
      [](PmfDataQueue *, gpointer data) { static_cast<Owner *>(data)->empty++; }, &owner);
  ASSERT_TRUE(pmf_data_queue_push(queue, buffer_item(1)));
  ASSERT_TRUE(pmf_data_queue_push(queue, buffer_item(2)));
  // The second push finds one visible item, the callback drops the 1-byte buffer, and the 2-byte
  // one goes in.
  EXPECT_EQ(owner.full, 1);
  EXPECT_EQ(level_of(queue).bytes, 2u);
  // Items still queued at the end are released with the queue.
  destroyed_items = 0;
  g_object_unref(queue);
  EXPECT_EQ(destroyed_items.load(), 1);
  // The drop in the callback emptied the queue for a moment, but no pop found it empty.
  EXPECT_EQ(owner.empty, 0);
}

TEST(DataQueueCallbackTest, RefusesAMissingCheck) {
  PmfDataQueue *queue = nullptr;
  PMF_EXPECT_CRITICAL(queue = pmf_data_queue_new(nullptr, nullptr));
  EXPECT_EQ(queue, nullptr);
}

}  // namespace
