// The system clock: its time and type, blocking waits (reaching the time, early, busy,
// unscheduled, periodic), asynchronous waits in time order, periodic callbacks, subclasses
// with their own internal time, and clocks released from inside their callbacks.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_clock.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ClockRef = pmf::ObjectRef<PmfClock>;

// Waits up to five seconds for |condition|.
template <typename Condition>
bool eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + pmf::test::bound(5s);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// An id released at the end of the scope.
class Id {
 public:
  explicit Id(PmfClockID id) : id_(id) {}
  Id(const Id &) = delete;
  Id &operator=(const Id &) = delete;
  ~Id() { pmf_clock_id_unref(id_); }
  PmfClockID get() const { return id_; }

 private:
  PmfClockID id_;
};

// Waits on |id| in a thread of its own.
std::future<PmfClockReturn> wait_in_thread(PmfClockID id) {
  return std::async(std::launch::async, [id] { return pmf_clock_id_wait(id, nullptr); });
}

ClockRef new_system_clock() {
  return ClockRef(
      pmf::kAdopt,
      static_cast<PmfClock *>(pmf_object_ref_sink(g_object_new(PMF_TYPE_SYSTEM_CLOCK, nullptr))));
}

// What asynchronous callbacks saw: the scheduled times, and the clock's time when called.
struct CallbackLog {
  pmf::Mutex lock;
  std::vector<PmfClockTime> scheduled PMF_GUARDED_BY(lock);
  std::vector<PmfClockTime> called_at PMF_GUARDED_BY(lock);
  std::atomic<int> calls{0};
  std::atomic<int> released{0};

  std::vector<PmfClockTime> scheduled_times() {
    pmf::MutexGuard guard(&lock);
    return scheduled;
  }
};

gboolean log_callback(PmfClock *clock, PmfClockTime time, PmfClockID, gpointer data) noexcept {
  auto *log = static_cast<CallbackLog *>(data);
  const PmfClockTime now = pmf_clock_get_time(clock);
  {
    pmf::MutexGuard guard(&log->lock);
    log->scheduled.push_back(time);
    log->called_at.push_back(now);
  }
  ++log->calls;
  return TRUE;
}

void count_release(gpointer data) noexcept {
  ++static_cast<CallbackLog *>(data)->released;
}

TEST(SystemClock, IsOneSharedMonotonicClock) {
  ClockRef clock(pmf::kAdopt, pmf_system_clock_obtain());
  ClockRef again(pmf::kAdopt, pmf_system_clock_obtain());
  EXPECT_EQ(clock.get(), again.get());
  EXPECT_FALSE(g_object_is_floating(clock.get()));
  pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT(clock.get())));
  EXPECT_STREQ(name.get(), "PmfSystemClock");
  for (guint flag : {PMF_CLOCK_FLAG_CAN_DO_SINGLE_SYNC, PMF_CLOCK_FLAG_CAN_DO_SINGLE_ASYNC,
                     PMF_CLOCK_FLAG_CAN_DO_PERIODIC_SYNC, PMF_CLOCK_FLAG_CAN_DO_PERIODIC_ASYNC})
    EXPECT_TRUE(PMF_OBJECT_FLAG_IS_SET(clock.get(), flag)) << flag;
  EXPECT_FALSE(PMF_OBJECT_FLAG_IS_SET(clock.get(), PMF_CLOCK_FLAG_CAN_SET_MASTER));

  PmfClockType type = PMF_CLOCK_TYPE_REALTIME;
  g_object_get(clock.get(), "clock-type", &type, nullptr);
  EXPECT_EQ(type, PMF_CLOCK_TYPE_MONOTONIC);
  EXPECT_GE(pmf_clock_get_resolution(clock.get()), 1u);

  const PmfClockTime before = pmf_util_get_timestamp();
  const PmfClockTime time = pmf_clock_get_time(clock.get());
  const PmfClockTime after = pmf_util_get_timestamp();
  EXPECT_LE(before, time);
  EXPECT_LE(time, after);
}

TEST(SystemClock, RealtimeTypeReadsTheWallClock) {
  ClockRef clock = new_system_clock();
  g_object_set(clock.get(), "clock-type", PMF_CLOCK_TYPE_REALTIME, nullptr);
  const PmfClockTime before = static_cast<PmfClockTime>(g_get_real_time()) * PMF_USECOND;
  const PmfClockTime time = pmf_clock_get_time(clock.get());
  const PmfClockTime after = static_cast<PmfClockTime>(g_get_real_time() + 1) * PMF_USECOND;
  EXPECT_LE(before, time);
  EXPECT_LE(time, after);
}

TEST(SystemClockWait, ReachesTheTimeOrSaysItWasAlreadyPast) {
  ClockRef clock(pmf::kAdopt, pmf_system_clock_obtain());
  const PmfClockTime target = pmf_clock_get_time(clock.get()) + 10 * PMF_MSECOND;
  Id id(pmf_clock_new_single_shot_id(clock.get(), target));
  PmfClockTimeDiff jitter = -1;
  EXPECT_EQ(pmf_clock_id_wait(id.get(), &jitter), PMF_CLOCK_OK);
  EXPECT_GE(pmf_clock_get_time(clock.get()), target);
  EXPECT_GE(jitter, 0);
  EXPECT_EQ(PMF_CLOCK_ENTRY_STATUS(PMF_CLOCK_ENTRY(id.get())), PMF_CLOCK_OK);

  // Waiting again on a single-shot id: its time has passed.
  EXPECT_EQ(pmf_clock_id_wait(id.get(), &jitter), PMF_CLOCK_EARLY);
  EXPECT_GT(jitter, 0);
  EXPECT_EQ(PMF_CLOCK_ENTRY_STATUS(PMF_CLOCK_ENTRY(id.get())), PMF_CLOCK_EARLY);
}

TEST(SystemClockWait, UnscheduleWakesTheWaitingThread) {
  ClockRef clock(pmf::kAdopt, pmf_system_clock_obtain());
  // The latest time there is: the wait must not mistake it for one long past.
  Id id(pmf_clock_new_single_shot_id(clock.get(), PMF_CLOCK_TIME_NONE - 1));
  auto waiter = wait_in_thread(id.get());
  // The waiting thread changes the status atomically: it is read so too.
  ASSERT_TRUE(eventually([&] {
    return __atomic_load_n(&PMF_CLOCK_ENTRY_STATUS(PMF_CLOCK_ENTRY(id.get())), __ATOMIC_ACQUIRE) ==
           PMF_CLOCK_BUSY;
  }));
  // A second wait on an id that is being waited on is refused.
  EXPECT_EQ(pmf_clock_id_wait(id.get(), nullptr), PMF_CLOCK_BUSY);
  EXPECT_EQ(pmf_clock_id_wait_async(id.get(), log_callback, nullptr), PMF_CLOCK_BUSY);

  pmf_clock_id_unschedule(id.get());
  EXPECT_EQ(waiter.get(), PMF_CLOCK_UNSCHEDULED);
  EXPECT_EQ(pmf_clock_id_wait(id.get(), nullptr), PMF_CLOCK_UNSCHEDULED);
}

TEST(SystemClockWait, PeriodicIdWaitsForEachPeriod) {
  ClockRef clock(pmf::kAdopt, pmf_system_clock_obtain());
  const PmfClockTime start = pmf_clock_get_time(clock.get()) + 2 * PMF_MSECOND;
  const PmfClockTime interval = 3 * PMF_MSECOND;
  Id id(pmf_clock_new_periodic_id(clock.get(), start, interval));
  for (PmfClockTime period = 0; period < 3; ++period) {
    const PmfClockTime due = start + period * interval;
    EXPECT_EQ(pmf_clock_id_get_time(id.get()), due);
    const PmfClockReturn result = pmf_clock_id_wait(id.get(), nullptr);
    EXPECT_TRUE(result == PMF_CLOCK_OK || result == PMF_CLOCK_EARLY) << result;
    EXPECT_GE(pmf_clock_get_time(clock.get()), due);
  }
  EXPECT_EQ(pmf_clock_id_get_time(id.get()), start + 3 * interval);
}

TEST(SystemClockAsync, CallbacksComeInTimeOrder) {
  ClockRef clock = new_system_clock();
  // The times lie well ahead, so that every id is scheduled before the first is due, also on a
  // busy machine or under ThreadSanitizer.
  const PmfClockTime start = pmf_clock_get_time(clock.get()) + 100 * PMF_MSECOND;
  CallbackLog log;
  std::vector<PmfClockTime> times;
  for (PmfClockTime offset : {30, 10, 20, 10, 0})
    times.push_back(start + offset * PMF_MSECOND);
  for (PmfClockTime time : times) {
    Id id(pmf_clock_new_single_shot_id(clock.get(), time));
    ASSERT_EQ(pmf_clock_id_wait_async_full(id.get(), log_callback, &log, count_release),
              PMF_CLOCK_OK);
  }
  ASSERT_TRUE(eventually([&] { return log.calls == 5; }));
  // Every id was released by the clock once called, and its data with it.
  EXPECT_TRUE(eventually([&] { return log.released == 5; }));

  std::sort(times.begin(), times.end());
  pmf::MutexGuard guard(&log.lock);
  EXPECT_EQ(log.scheduled, times);
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_GE(log.called_at[i], log.scheduled[i]);
  }
}

TEST(SystemClockAsync, PeriodicCallbacksRepeatUntilUnscheduled) {
  ClockRef clock = new_system_clock();
  const PmfClockTime start = pmf_clock_get_time(clock.get());
  const PmfClockTime interval = 2 * PMF_MSECOND;
  CallbackLog log;
  Id id(pmf_clock_new_periodic_id(clock.get(), start, interval));
  ASSERT_EQ(pmf_clock_id_wait_async_full(id.get(), log_callback, &log, count_release),
            PMF_CLOCK_OK);
  ASSERT_TRUE(eventually([&] { return log.calls >= 4; }));
  pmf_clock_id_unschedule(id.get());
  const int calls = log.calls;
  std::this_thread::sleep_for(10ms);
  // At most the call that was running when unscheduled finishes.
  EXPECT_LE(log.calls, calls + 1);

  const std::vector<PmfClockTime> scheduled = log.scheduled_times();
  for (std::size_t i = 0; i < scheduled.size(); ++i) {
    EXPECT_EQ(scheduled[i], start + i * interval);
  }
  EXPECT_EQ(log.released, 0);
}

TEST(SystemClockAsync, UnscheduledBeforeItsTimeIsNeverCalled) {
  ClockRef clock = new_system_clock();
  CallbackLog log;
  {
    Id id(pmf_clock_new_single_shot_id(clock.get(),
                                       pmf_clock_get_time(clock.get()) + 20 * PMF_MSECOND));
    ASSERT_EQ(pmf_clock_id_wait_async_full(id.get(), log_callback, &log, count_release),
              PMF_CLOCK_OK);
    pmf_clock_id_unschedule(id.get());
    EXPECT_EQ(pmf_clock_id_wait_async(id.get(), log_callback, nullptr), PMF_CLOCK_UNSCHEDULED);
  }
  // The clock's worker may hold the id a moment longer; its user data goes once it lets go.
  EXPECT_TRUE(eventually([&] { return log.released == 1; }));
  // A later id on the same clock still runs, so the thread went past the unscheduled one.
  CallbackLog later;
  Id id(pmf_clock_new_single_shot_id(clock.get(),
                                     pmf_clock_get_time(clock.get()) + 30 * PMF_MSECOND));
  ASSERT_EQ(pmf_clock_id_wait_async(id.get(), log_callback, &later), PMF_CLOCK_OK);
  ASSERT_TRUE(eventually([&] { return later.calls == 1; }));
  EXPECT_EQ(log.calls, 0);
}

// A clock whose internal time is set by the test: its time is what get_time returns, and a
// wait ends only once that time reaches the id's, however long the system's clock runs.
TEST(SystemClockSubclass, ItsInternalTimeDrivesTimeAndWaits) {
  ClockRef clock(pmf::kAdopt, pmf::test::manual_clock_new());
  pmf::test::manual_clock_set_time(clock.get(), 5 * PMF_SECOND);
  EXPECT_EQ(pmf_clock_get_time(clock.get()), 5 * PMF_SECOND);

  Id id(pmf_clock_new_single_shot_id(clock.get(), 5 * PMF_SECOND + 2 * PMF_MSECOND));
  CallbackLog log;
  Id async_id(pmf_clock_new_single_shot_id(clock.get(), 5 * PMF_SECOND + PMF_MSECOND));
  ASSERT_EQ(pmf_clock_id_wait_async(async_id.get(), log_callback, &log), PMF_CLOCK_OK);
  auto waiter = wait_in_thread(id.get());
  EXPECT_EQ(waiter.wait_for(30ms), std::future_status::timeout);
  EXPECT_EQ(log.calls, 0);

  pmf::test::manual_clock_set_time(clock.get(), 5 * PMF_SECOND + 2 * PMF_MSECOND);
  EXPECT_EQ(waiter.get(), PMF_CLOCK_OK);
  ASSERT_TRUE(eventually([&] { return log.calls == 1; }));
  pmf::MutexGuard guard(&log.lock);
  EXPECT_EQ(log.called_at[0], 5 * PMF_SECOND + 2 * PMF_MSECOND);
}

// A stopped clock (rate 0) never reaches a later time; once it runs again, waits see it.
TEST(SystemClockSubclass, WaitsFollowANewCalibration) {
  ClockRef clock = new_system_clock();
  const PmfClockTime now = pmf_clock_get_internal_time(clock.get());
  pmf_clock_set_calibration(clock.get(), now, PMF_SECOND, 0, 1);
  // The time lies well after the restart: a waiter thread that a busy machine starts late
  // still finds it ahead (a time already passed would end the wait as early).
  const PmfClockTime target = PMF_SECOND + 100 * PMF_MSECOND;
  Id id(pmf_clock_new_single_shot_id(clock.get(), target));
  auto waiter = wait_in_thread(id.get());
  EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout);

  pmf_clock_set_calibration(clock.get(), pmf_clock_get_internal_time(clock.get()), PMF_SECOND, 1,
                            1);
  EXPECT_EQ(waiter.get(), PMF_CLOCK_OK);
  EXPECT_GE(pmf_clock_get_time(clock.get()), target);
}

gboolean drop_everything(PmfClock *, PmfClockTime, PmfClockID id, gpointer data) noexcept {
  auto *clock = static_cast<PmfClock **>(data);
  pmf_object_unref(std::exchange(*clock, nullptr));
  pmf_clock_id_unref(id);
  return TRUE;
}

// The last references to a clock and its id go away inside the id's callback: the clock is
// finalized from its own thread, which then ends by itself.
TEST(SystemClockAsync, ClockReleasedFromItsOwnCallback) {
  PmfClock *clock = new_system_clock().release();
  GWeakRef weak;
  g_weak_ref_init(&weak, clock);
  PmfClockID id = pmf_clock_new_single_shot_id(clock, pmf_clock_get_time(clock) + PMF_MSECOND);
  ASSERT_EQ(pmf_clock_id_wait_async(id, drop_everything, &clock), PMF_CLOCK_OK);
  EXPECT_TRUE(eventually([&] {
    GObject *alive = static_cast<GObject *>(g_weak_ref_get(&weak));
    if (alive)
      g_object_unref(alive);
    return alive == nullptr;
  }));
  g_weak_ref_clear(&weak);
}

}  // namespace
