// Test clocks: system clock subclasses with their own internal time.

#include "tests/support/pmf_test_clock.h"

namespace {

// Replaces the internal time of a system clock in two ways. One type returns a value that
// manual_clock_set_time stores; the other multiplies the monotonic time since its creation by a
// ratio and adds a start. Waiting and calibration stay with the parent class.
struct ManualClock {
  PmfSystemClock parent;
  PmfClockTime time;  // atomic
};
struct ManualClockClass {
  PmfSystemClockClass parent_class;
};

G_DEFINE_TYPE(ManualClock, manual_clock, PMF_TYPE_SYSTEM_CLOCK)

PmfClockTime manual_internal_time(PmfClock *clock) noexcept {
  // Pairs with the release store in manual_clock_set_time, since a waiting thread may read while
  // the test thread writes.
  return __atomic_load_n(&reinterpret_cast<ManualClock *>(clock)->time, __ATOMIC_ACQUIRE);
}

void manual_clock_class_init(ManualClockClass *klass) {
  PMF_CLOCK_CLASS(klass)->get_internal_time = manual_internal_time;
}

void manual_clock_init(ManualClock *clock) {
  PMF_OBJECT_FLAG_SET(clock, PMF_CLOCK_FLAG_CAN_SET_MASTER);
}

struct ScaledClock {
  PmfSystemClock parent;
  PmfClockTime origin;  // monotonic time at creation
  PmfClockTime start;
  guint64 num;
  guint64 denom;
};
struct ScaledClockClass {
  PmfSystemClockClass parent_class;
};

G_DEFINE_TYPE(ScaledClock, scaled_clock, PMF_TYPE_SYSTEM_CLOCK)

PmfClockTime scaled_internal_time(PmfClock *clock) noexcept {
  auto *self = reinterpret_cast<ScaledClock *>(clock);
  // With start 1000, num 1 and denom 2, a read 500 ns after origin gives 1000 + 250 = 1250.
  return self->start +
         pmf_util_uint64_scale(pmf_util_get_timestamp() - self->origin, self->num, self->denom);
}

void scaled_clock_class_init(ScaledClockClass *klass) {
  PMF_CLOCK_CLASS(klass)->get_internal_time = scaled_internal_time;
}

void scaled_clock_init(ScaledClock *) {}

}  // namespace

namespace pmf::test {

PmfClock *manual_clock_new() {
  return static_cast<PmfClock *>(
      pmf_object_ref_sink(g_object_new(manual_clock_get_type(), nullptr)));
}

void manual_clock_set_time(PmfClock *clock, PmfClockTime time) {
  // Stored before the calibration is set, so that a wait woken by that reads the new time.
  __atomic_store_n(&reinterpret_cast<ManualClock *>(clock)->time, time, __ATOMIC_RELEASE);
  // Setting the calibration again makes waits measure their time left anew.
  PmfClockTime internal, external, num, denom;
  pmf_clock_get_calibration(clock, &internal, &external, &num, &denom);
  pmf_clock_set_calibration(clock, internal, external, num, denom);
}

PmfClock *scaled_clock_new(PmfClockTime start, guint64 num, guint64 denom) {
  auto *clock = static_cast<ScaledClock *>(
      pmf_object_ref_sink(g_object_new(scaled_clock_get_type(), nullptr)));
  // GObject zero-fills the instance, so denom is 0 until these lines run; the clock is handed out
  // only afterwards.
  clock->origin = pmf_util_get_timestamp();
  clock->start = start;
  clock->num = num;
  clock->denom = denom;
  return PMF_CLOCK(clock);
}

}  // namespace pmf::test
