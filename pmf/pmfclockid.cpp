// Clock ids: creation and references, and the checks every wait makes before the clock's
// implementation blocks, schedules or unschedules.

#include <pmf/pmfclock.h>

#include <pmf/pmfclock_private.h>

#include <utility>

// Gives each wait on a clock a reference-counted id that one wait at a time can claim. A wait
// checks the id's time, claims it by making its status BUSY, hands it to the clock's class and
// ends the claim with the outcome; once an asynchronous wait is accepted, ending the claim is left
// to the clock. Unscheduling may come from another thread during a wait, so the waits read the
// status and the unscheduled flag atomically. Nothing here clears that flag: an unscheduled id
// cannot be waited on again.
#define PMF_CAT_DEFAULT pmf::detail::clock_debug

namespace {

PmfClockID new_entry(PmfClock *clock, PmfClockEntryType type, PmfClockTime time,
                     PmfClockTime interval) {
  // Zeroed memory leaves the unscheduled flag, func and destroy_data unset. The caller owns the
  // one reference; the id holds its clock, so entry->clock stays valid as long as the id.
  auto *entry = g_new0(PmfClockEntry, 1);
  entry->refcount = 1;
  entry->clock = static_cast<PmfClock *>(pmf_object_ref(clock));
  entry->type = type;
  entry->time = time;
  entry->interval = interval;
  entry->status = PMF_CLOCK_OK;
  return entry;
}

void free_entry(PmfClockEntry *entry) {
  if (entry->destroy_data)
    entry->destroy_data(entry->user_data);
  pmf_object_unref(entry->clock);
  g_free(entry);
}

// Claims the id for one wait by making its status BUSY. Answers UNSCHEDULED for a cancelled
// id, BUSY for one that is already waited on, OK once claimed.
PmfClockReturn claim(PmfClockEntry *entry) {
  PmfClockReturn current = __atomic_load_n(&entry->status, __ATOMIC_ACQUIRE);
  for (;;) {
    if (pmf::detail::entry_unscheduled(entry))
      return PMF_CLOCK_UNSCHEDULED;
    if (current == PMF_CLOCK_BUSY)
      return PMF_CLOCK_BUSY;
    // A failed exchange stores the status it found in current and the loop judges again: of two
    // threads that both read OK, one claims and the other finds BUSY.
    if (__atomic_compare_exchange_n(&entry->status, &current, PMF_CLOCK_BUSY, false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      return PMF_CLOCK_OK;
  }
}

// Ends a claim with the outcome |result|; an id unscheduled meanwhile stays UNSCHEDULED.
void finish(PmfClockEntry *entry, PmfClockReturn result) {
  pmf::detail::change_entry_status(entry, PMF_CLOCK_BUSY, result);
}

void release_data(gpointer user_data, GDestroyNotify destroy_data) {
  if (destroy_data)
    destroy_data(user_data);
}

}  // namespace

PmfClockID pmf_clock_new_single_shot_id(PmfClock *clock, PmfClockTime time) {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), nullptr);

  // An invalid time is accepted here; waiting on it answers BADTIME.
  return new_entry(clock, PMF_CLOCK_ENTRY_SINGLE, time, PMF_CLOCK_TIME_NONE);
}

PmfClockID pmf_clock_new_periodic_id(PmfClock *clock, PmfClockTime start_time,
                                     PmfClockTime interval) {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), nullptr);
  g_return_val_if_fail(PMF_CLOCK_TIME_IS_VALID(start_time), nullptr);
  // With an interval of 0 the id would fall due at the same time again after every period.
  g_return_val_if_fail(interval != 0 && PMF_CLOCK_TIME_IS_VALID(interval), nullptr);

  return new_entry(clock, PMF_CLOCK_ENTRY_PERIODIC, start_time, interval);
}

PmfClockID pmf_clock_id_ref(PmfClockID id) {
  g_return_val_if_fail(id != nullptr, nullptr);

  g_atomic_int_inc(&PMF_CLOCK_ENTRY(id)->refcount);
  return id;
}

void pmf_clock_id_unref(PmfClockID id) {
  g_return_if_fail(id != nullptr);

  auto *entry = PMF_CLOCK_ENTRY(id);
  if (g_atomic_int_dec_and_test(&entry->refcount))
    free_entry(entry);
}

gint pmf_clock_id_compare_func(gconstpointer id1, gconstpointer id2) {
  const PmfClockTime time1 = pmf::detail::entry_time(static_cast<const PmfClockEntry *>(id1));
  const PmfClockTime time2 = pmf::detail::entry_time(static_cast<const PmfClockEntry *>(id2));
  return time1 < time2 ? -1 : time1 > time2 ? 1 : 0;
}

PmfClockTime pmf_clock_id_get_time(PmfClockID id) {
  g_return_val_if_fail(id != nullptr, PMF_CLOCK_TIME_NONE);

  return pmf::detail::entry_time(PMF_CLOCK_ENTRY(id));
}

PmfClockReturn pmf_clock_id_wait(PmfClockID id, PmfClockTimeDiff *jitter) {
  g_return_val_if_fail(id != nullptr, PMF_CLOCK_ERROR);

  auto *entry = PMF_CLOCK_ENTRY(id);
  PmfClock *clock = entry->clock;
  if (jitter)
    *jitter = 0;
  const PmfClockTime requested = pmf::detail::entry_time(entry);
  if (!PMF_CLOCK_TIME_IS_VALID(requested)) {
    PMF_DEBUG_OBJECT(clock, "wait on an id without a valid time");
    return PMF_CLOCK_BADTIME;
  }
  PmfClockReturn result = claim(entry);
  if (result != PMF_CLOCK_OK)
    return result;
  PmfClockClass *klass = PMF_CLOCK_GET_CLASS(clock);
  if (!klass->wait) {
    // Without this the id would stay BUSY and refuse every later wait.
    finish(entry, PMF_CLOCK_UNSUPPORTED);
    return PMF_CLOCK_UNSUPPORTED;
  }

  PMF_LOG_OBJECT(clock, "waiting on %p for %" PMF_TIME_FORMAT, id, PMF_TIME_ARGS(requested));
  result = klass->wait(clock, entry, jitter);
  PMF_LOG_OBJECT(clock, "wait on %p done: %d", id, result);
  // Counted from the requested time, so lateness does not add up: start 100 and interval 40 give
  // 140, then 180, however late each wait ends. An overflowing sum becomes NONE, and the next wait
  // answers BADTIME.
  if (entry->type == PMF_CLOCK_ENTRY_PERIODIC && result != PMF_CLOCK_UNSCHEDULED)
    pmf::detail::set_entry_time(entry, pmf::detail::add_saturating(requested, entry->interval));
  finish(entry, result);
  return result;
}

PmfClockReturn pmf_clock_id_wait_async(PmfClockID id, PmfClockCallback func, gpointer user_data) {
  return pmf_clock_id_wait_async_full(id, func, user_data, nullptr);
}

PmfClockReturn pmf_clock_id_wait_async_full(PmfClockID id, PmfClockCallback func,
                                            gpointer user_data, GDestroyNotify destroy_data) {
  g_return_val_if_fail(id != nullptr, PMF_CLOCK_ERROR);
  g_return_val_if_fail(func != nullptr, PMF_CLOCK_ERROR);

  auto *entry = PMF_CLOCK_ENTRY(id);
  PmfClock *clock = entry->clock;
  if (!PMF_CLOCK_TIME_IS_VALID(pmf::detail::entry_time(entry))) {
    PMF_DEBUG_OBJECT(clock, "asynchronous wait on an id without a valid time");
    // Nothing is claimed yet; func runs at once in the calling thread.
    func(clock, PMF_CLOCK_TIME_NONE, id, user_data);
    release_data(user_data, destroy_data);
    return PMF_CLOCK_BADTIME;
  }
  PmfClockClass *klass = PMF_CLOCK_GET_CLASS(clock);
  PmfClockReturn result = claim(entry);
  if (result == PMF_CLOCK_OK && !klass->wait_async) {
    finish(entry, PMF_CLOCK_UNSUPPORTED);
    result = PMF_CLOCK_UNSUPPORTED;
  }
  // A refused wait releases the new data but leaves the id's fields alone: on BUSY they belong to
  // the wait in progress.
  if (result != PMF_CLOCK_OK) {
    release_data(user_data, destroy_data);
    return result;
  }

  // The id is ours until the clock takes it: no callback of an earlier wait still runs.
  gpointer old_data = std::exchange(entry->user_data, user_data);
  GDestroyNotify old_destroy = std::exchange(entry->destroy_data, destroy_data);
  // Set before wait_async, since the clock's thread may call func before that returns.
  entry->func = func;
  release_data(old_data, old_destroy);

  result = klass->wait_async(clock, entry);
  PMF_LOG_OBJECT(clock, "scheduled %p for %" PMF_TIME_FORMAT ": %d", id,
                 PMF_TIME_ARGS(pmf::detail::entry_time(entry)), result);
  // On failure the new data stays with the id until its next accepted claim or its release.
  if (result != PMF_CLOCK_OK)
    finish(entry, result);
  return result;
}

void pmf_clock_id_unschedule(PmfClockID id) {
  g_return_if_fail(id != nullptr);

  auto *entry = PMF_CLOCK_ENTRY(id);
  PmfClock *clock = entry->clock;
  PMF_DEBUG_OBJECT(clock, "unscheduling %p", id);
  // The flag goes first: a claim that reads UNSCHEDULED from the status must also see the flag, or
  // it would turn the status back to BUSY.
  __atomic_store_n(&entry->unscheduled, TRUE, __ATOMIC_RELEASE);
  __atomic_store_n(&entry->status, PMF_CLOCK_UNSCHEDULED, __ATOMIC_RELEASE);
  PmfClockClass *klass = PMF_CLOCK_GET_CLASS(clock);
  if (klass->unschedule)
    klass->unschedule(clock, entry);
}
