// Blocking and asynchronous waits of the system clock.

#include <pmf/pmfclockscheduler_private.h>

#include <pmf/pmfclock_private.h>
#include <pmf/pmfinfo.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#define PMF_CAT_DEFAULT pmf::detail::clock_debug

namespace pmf::detail {

namespace {

// Where an id's clock stands against the id's time.
struct Distance {
  // Internal nanoseconds until the time (0 or less once reached); nothing when the clock
  // will never reach it (a stopped clock).
  std::optional<gint64> left;
  // The clock's time now minus the id's time.
  PmfClockTimeDiff jitter;
};

// to - from, saturated to the range of a signed difference.
gint64 difference(PmfClockTime from, PmfClockTime to) {
  constexpr auto kMax = static_cast<PmfClockTime>(G_MAXINT64);
  return to >= from ? static_cast<gint64>(std::min(to - from, kMax))
                    : -static_cast<gint64>(std::min(from - to, kMax));
}

// Reads the id's clock; takes its object lock, so call it without the scheduler's lock.
Distance measure(PmfClockEntry *entry) {
  PmfClock *clock = entry->clock;
  const PmfClockTime now = pmf_clock_get_internal_time(clock);
  const PmfClockTime requested = entry_time(entry);
  PMF_OBJECT_LOCK(clock);
  const PmfClockTime target = pmf_clock_unadjust_unlocked(clock, requested);
  const PmfClockTime external_now = pmf_clock_adjust_unlocked(clock, now);
  PMF_OBJECT_UNLOCK(clock);

  Distance distance{std::nullopt, difference(requested, external_now)};
  if (PMF_CLOCK_TIME_IS_VALID(target))
    distance.left = difference(now, target);
  return distance;
}

// Sleeps on |cond| (with |lock| held) for |distance| or until woken; forever when the time
// will never come.
void sleep_for(GCond *cond, GMutex *lock, const Distance &distance) {
  if (!distance.left) {
    g_cond_wait(cond, lock);
    return;
  }
  // Rounded up, so that the sleep does not end before the time.
  const gint64 micros = *distance.left / 1000 + (*distance.left % 1000 != 0);
  g_cond_wait_until(cond, lock, g_get_monotonic_time() + micros);
}

bool reached(const Distance &distance) {
  return distance.left && *distance.left <= 0;
}

}  // namespace

std::shared_ptr<ClockScheduler> ClockScheduler::create() {
  return std::shared_ptr<ClockScheduler>(new ClockScheduler());
}

ClockScheduler::ClockScheduler() {
  g_cond_init(&thread_wake_);
  g_cond_init(&waiters_wake_);
}

ClockScheduler::~ClockScheduler() {
  // Ids in the queue hold their clock, which holds the scheduler: the queue is empty here.
  g_cond_clear(&waiters_wake_);
  g_cond_clear(&thread_wake_);
}

PmfClockReturn ClockScheduler::wait(PmfClockEntry *entry, PmfClockTimeDiff *jitter) {
  for (bool first = true;; first = false) {
    const Distance distance = measure(entry);
    if (reached(distance)) {
      if (jitter)
        *jitter = distance.jitter;
      return first && *distance.left < 0 ? PMF_CLOCK_EARLY : PMF_CLOCK_OK;
    }
    pmf::MutexGuard guard(&lock_);
    // Checked under the lock that unschedule takes before waking us: no wake-up is lost.
    if (entry_unscheduled(entry))
      return PMF_CLOCK_UNSCHEDULED;
    sleep_for(&waiters_wake_, lock_.native(), distance);
  }
}

PmfClockReturn ClockScheduler::schedule(PmfClockEntry *entry) {
  pmf::MutexGuard guard(&lock_);
  if (!ensure_thread())
    return PMF_CLOCK_ERROR;
  insert(static_cast<PmfClockEntry *>(pmf_clock_id_ref(entry)));
  g_cond_signal(&thread_wake_);
  return PMF_CLOCK_OK;
}

void ClockScheduler::unschedule(PmfClockEntry *entry) {
  PmfClockEntry *removed = nullptr;
  {
    pmf::MutexGuard guard(&lock_);
    auto queued = std::find(queue_.begin(), queue_.end(), entry);
    if (queued != queue_.end()) {
      removed = *queued;
      queue_.erase(queued);
      g_cond_signal(&thread_wake_);
    }
    g_cond_broadcast(&waiters_wake_);
  }
  // Released without the lock: it may be the last reference to the id and its clock.
  if (removed)
    pmf_clock_id_unref(removed);
}

void ClockScheduler::recheck() {
  pmf::MutexGuard guard(&lock_);
  g_cond_signal(&thread_wake_);
  g_cond_broadcast(&waiters_wake_);
}

void ClockScheduler::stop() {
  GThread *thread;
  {
    pmf::MutexGuard guard(&lock_);
    stopping_ = true;
    thread = std::exchange(thread_, nullptr);
    g_cond_signal(&thread_wake_);
  }
  if (!thread)
    return;
  if (thread == g_thread_self())
    g_thread_unref(thread);
  else
    g_thread_join(thread);
}

void ClockScheduler::insert(PmfClockEntry *entry) {
  const PmfClockTime time = entry_time(entry);
  auto position = std::upper_bound(
      queue_.begin(), queue_.end(), time,
      [](PmfClockTime t, const PmfClockEntry *queued) { return t < entry_time(queued); });
  queue_.insert(position, entry);
}

bool ClockScheduler::ensure_thread() {
  if (thread_)
    return true;
  if (stopping_)
    return false;
  auto *self = new std::shared_ptr<ClockScheduler>(shared_from_this());
  GError *error = nullptr;
  thread_ = g_thread_try_new("PmfSystemClock", thread_main, self, &error);
  if (!thread_) {
    PMF_ERROR("no thread for asynchronous clock waits: %s", error->message);
    g_error_free(error);
    delete self;
    return false;
  }
  return true;
}

gpointer ClockScheduler::thread_main(gpointer data) noexcept {
  std::unique_ptr<std::shared_ptr<ClockScheduler>> self(
      static_cast<std::shared_ptr<ClockScheduler> *>(data));
  (*self)->run();
  return nullptr;
}

// The thread: sleeps until the head of the queue is due, then calls its function. The
// head is measured without the lock and checked to still be the head afterwards.
void ClockScheduler::run() {
  lock_.lock();
  while (!stopping_) {
    if (queue_.empty()) {
      g_cond_wait(&thread_wake_, lock_.native());
      continue;
    }
    auto *head = static_cast<PmfClockEntry *>(pmf_clock_id_ref(queue_.front()));
    lock_.unlock();
    const Distance distance = measure(head);
    lock_.lock();
    PmfClockEntry *done = nullptr;
    if (!stopping_ && !queue_.empty() && queue_.front() == head) {
      if (reached(distance))
        done = fire(head);
      else
        sleep_for(&thread_wake_, lock_.native(), distance);
    }
    // Released without the lock: the last reference to an id releases its clock, whose
    // finalization stops this thread.
    lock_.unlock();
    pmf_clock_id_unref(head);
    if (done)
      pmf_clock_id_unref(done);
    lock_.lock();
  }
  lock_.unlock();
}

// Takes the due head out of the queue and calls its function without the lock. A periodic
// id goes back into the queue for its next period; any other id is finished and its queue
// reference returned, for the caller to release without the lock.
PmfClockEntry *ClockScheduler::fire(PmfClockEntry *entry) {
  queue_.erase(queue_.begin());
  const PmfClockTime time = entry_time(entry);
  lock_.unlock();
  PMF_LOG_OBJECT(entry->clock, "calling back %p for %" PMF_TIME_FORMAT, entry, PMF_TIME_ARGS(time));
  entry->func(entry->clock, time, entry, entry->user_data);
  lock_.lock();
  if (entry->type == PMF_CLOCK_ENTRY_PERIODIC && !entry_unscheduled(entry) && !stopping_) {
    set_entry_time(entry, add_saturating(time, entry->interval));
    insert(entry);
    return nullptr;
  }
  change_entry_status(entry, PMF_CLOCK_BUSY, PMF_CLOCK_OK);
  return entry;
}

}  // namespace pmf::detail
