// The waiting machinery of the system clock: blocking waits, and the one thread that calls
// the functions of asynchronous waits in time order. Internal to the core.
#pragma once

#include <pmf/pmfclock.h>

#include <pmf/cxx/lock.h>

#include <memory>
#include <vector>

namespace pmf::detail {

// Waits measure their time left on the id's own clock (internal time against the id's time
// unadjusted through the clock's calibration), sleep for that long on the system's monotonic
// clock, and measure again when they wake, so that a clock whose internal time runs
// differently is never left early.
//
// The scheduler is shared by its clock and its thread: the thread keeps it alive until it
// has left, even when the clock goes away from inside a callback.
class ClockScheduler : public std::enable_shared_from_this<ClockScheduler> {
 public:
  static std::shared_ptr<ClockScheduler> create();
  ClockScheduler(const ClockScheduler &) = delete;
  ClockScheduler &operator=(const ClockScheduler &) = delete;
  ~ClockScheduler();

  // Blocks until the id's time or until it is unscheduled (see pmf_clock_id_wait).
  // Any thread.
  PmfClockReturn wait(PmfClockEntry *entry, PmfClockTimeDiff *jitter);
  // Queues the id (a reference is taken) for the thread; ERROR when no thread can be had.
  // Any thread.
  PmfClockReturn schedule(PmfClockEntry *entry);
  // Takes the id out of the queue and wakes a blocking wait on it; the id is already marked
  // unscheduled. Any thread, also a callback.
  void unschedule(PmfClockEntry *entry);
  // Makes every wait measure its time left again (the calibration changed). Any thread.
  void recheck();
  // Ends the thread: joins it, or lets it finish by itself when called from it.
  void stop();

 private:
  ClockScheduler();
  void run();
  PmfClockEntry *fire(PmfClockEntry *entry) PMF_REQUIRES(lock_);
  void insert(PmfClockEntry *entry) PMF_REQUIRES(lock_);
  bool ensure_thread() PMF_REQUIRES(lock_);
  static gpointer thread_main(gpointer data) noexcept;

  // Guards every field below and the order of the ids in the queue.
  Mutex lock_;
  // Wakes the thread: the queue's head changed, or stopping.
  GCond thread_wake_;
  // Wakes blocking waits: an id was unscheduled or a calibration changed.
  GCond waiters_wake_;
  // Ids of asynchronous waits, earliest first, equal times in the order they came; each
  // holds a reference.
  std::vector<PmfClockEntry *> queue_ PMF_GUARDED_BY(lock_);
  GThread *thread_ PMF_GUARDED_BY(lock_) = nullptr;
  bool stopping_ PMF_GUARDED_BY(lock_) = false;
};

}  // namespace pmf::detail
