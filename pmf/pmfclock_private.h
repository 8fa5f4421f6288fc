// Clock internals shared by the clock's files: the private state, the line fit behind
// slaving, and start-up. Internal to the core.
#pragma once

#include <pmf/pmfclock.h>

#include <pmf/cxx/lock.h>
#include <pmf/pmfinfo.h>

#include <optional>
#include <span>
#include <vector>

namespace pmf::detail {

// One sample of a slaved clock: its internal time and the master's time at that moment.
struct Observation {
  PmfClockTime slave;
  PmfClockTime master;
};

// A calibration found by fitting a line through samples: the line passes through
// (internal, external) with slope rate_num / rate_denom.
struct LineFit {
  PmfClockTime internal;
  PmfClockTime external;
  PmfClockTime rate_num;
  PmfClockTime rate_denom;
  double r_squared;
};

// The least-squares line through |samples| (master time over slave time), or nothing when
// there are fewer than two distinct slave times or the master runs backwards against the
// slave (a negative rate).
std::optional<LineFit> fit_line(std::span<const Observation> samples);

// a + b, or PMF_CLOCK_TIME_NONE when the sum does not fit.
inline PmfClockTime add_saturating(PmfClockTime a, PmfClockTime b) {
  PmfClockTime sum;
  return __builtin_add_overflow(a, b, &sum) ? PMF_CLOCK_TIME_NONE : sum;
}

// The fields of an id that change while it is waited on, read and written atomically.
inline PmfClockTime entry_time(const PmfClockEntry *entry) {
  return __atomic_load_n(&entry->time, __ATOMIC_ACQUIRE);
}
inline void set_entry_time(PmfClockEntry *entry, PmfClockTime time) {
  __atomic_store_n(&entry->time, time, __ATOMIC_RELEASE);
}
inline bool entry_unscheduled(const PmfClockEntry *entry) {
  return __atomic_load_n(&entry->unscheduled, __ATOMIC_ACQUIRE) != FALSE;
}
// Sets the status to |to| when it is |from|; false when it was something else.
inline bool change_entry_status(PmfClockEntry *entry, PmfClockReturn from, PmfClockReturn to) {
  return __atomic_compare_exchange_n(&entry->status, &from, to, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

// The clock's debug category, "clock".
extern PmfDebugCategory *clock_debug;

// Changes the sampling window's size and/or threshold (the threshold is kept within the
// size) and restarts sampling with an empty window. Any thread; takes the slave lock.
void set_window(PmfClock *clock, std::optional<int> size, std::optional<int> threshold);

// Makes |master| (may be NULL; a reference is taken) the clock's master without checking
// whether the clock may have one, and starts sampling it. Any thread; takes the object lock.
void replace_master(PmfClock *clock, PmfClock *master);

// Registers the clock types, then the system clock's. Called once by the framework's
// initialisation.
void init_clock();
void init_system_clock();

}  // namespace pmf::detail

struct _PmfClockPrivate {
  // Under the object lock.
  struct Locked {
    PmfClockTime internal_calibration = 0;
    PmfClockTime external_calibration = 0;
    PmfClockTime rate_numerator = 1;
    PmfClockTime rate_denominator = 1;
    // The greatest time pmf_clock_get_time returned.
    PmfClockTime last_time = 0;
    // The master (a reference) and the periodic id on it that samples it, or NULL.
    PmfClock *master = nullptr;
    PmfClockID sampling_id = nullptr;
    // "timeout": the sampling period used when a master is set.
    PmfClockTime timeout = 0;
  };
  pmf::ObjectLocked<Locked> locked;
  // Set once by a subclass at instance set-up: told, without the object lock, after each
  // change of calibration (waits in progress measure their time left again).
  void (*calibration_changed)(PmfClock *clock) = nullptr;

  // Guards the sampling window below.
  pmf::Mutex slave_lock;
  // "window-size" and "window-threshold".
  int window_size PMF_GUARDED_BY(slave_lock) = 0;
  int window_threshold PMF_GUARDED_BY(slave_lock) = 0;
  // A ring of window_size samples; next is where the next one goes, filling is true until
  // the ring has been filled once.
  std::vector<pmf::detail::Observation> window PMF_GUARDED_BY(slave_lock);
  std::size_t next PMF_GUARDED_BY(slave_lock) = 0;
  bool filling PMF_GUARDED_BY(slave_lock) = true;
};
