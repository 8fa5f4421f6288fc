// The abstract clock: calibration arithmetic, monotonic time, resolution, id checks on a
// clock that cannot wait, the line fit, observations and slaving to a master.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_clock.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/pmfclock_private.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ClockRef = pmf::ObjectRef<PmfClock>;

// A clock that only has an internal time (set by the test) and a resolution it can change:
// no waits.
struct BareClock {
  // Must stay the first member, since the functions below reinterpret a PmfClock pointer as a
  // BareClock.
  PmfClock parent;
  std::atomic<PmfClockTime> time;
  PmfClockTime resolution;
};
struct BareClockClass {
  PmfClockClass parent_class;
};

G_DEFINE_TYPE(BareClock, bare_clock, PMF_TYPE_CLOCK)

PmfClockTime bare_internal_time(PmfClock *clock) noexcept {
  return reinterpret_cast<BareClock *>(clock)->time.load();
}

PmfClockTime bare_get_resolution(PmfClock *clock) noexcept {
  return reinterpret_cast<BareClock *>(clock)->resolution;
}

// Accepts resolutions in whole microseconds only.
PmfClockTime bare_change_resolution(PmfClock *clock, PmfClockTime old_resolution,
                                    PmfClockTime new_resolution) noexcept {
  // A refused value leaves the old resolution in place, and the caller is told the one in force:
  // with 5000 set, asking for 1234 leaves a remainder of 234 and returns 5000.
  auto *self = reinterpret_cast<BareClock *>(clock);
  self->resolution = new_resolution % 1000 == 0 ? new_resolution : old_resolution;
  return self->resolution;
}

// No wait function is installed, which is why the id tests below get PMF_CLOCK_UNSUPPORTED from a
// valid id.
void bare_clock_class_init(BareClockClass *klass) {
  PmfClockClass *clock_class = PMF_CLOCK_CLASS(klass);
  clock_class->get_internal_time = bare_internal_time;
  clock_class->get_resolution = bare_get_resolution;
  clock_class->change_resolution = bare_change_resolution;
}

void bare_clock_init(BareClock *clock) {
  clock->time = 0;
  clock->resolution = 1000;
}

// The sunk reference is adopted rather than added to, so resetting the ClockRef drops the test's
// whole share in the clock.
ClockRef new_bare_clock() {
  return ClockRef(
      pmf::kAdopt,
      static_cast<PmfClock *>(pmf_object_ref_sink(g_object_new(bare_clock_get_type(), nullptr))));
}

// Moves the internal time alone; pmf_clock_get_time still passes it through the calibration.
void set_bare_time(PmfClock *clock, PmfClockTime time) {
  reinterpret_cast<BareClock *>(clock)->time = time;
}

// The _unlocked conversion expects its caller to hold the object lock, so this wrapper and
// unadjust take it around the call.
PmfClockTime adjust(PmfClock *clock, PmfClockTime internal) {
  PMF_OBJECT_LOCK(clock);
  const PmfClockTime external = pmf_clock_adjust_unlocked(clock, internal);
  PMF_OBJECT_UNLOCK(clock);
  return external;
}

PmfClockTime unadjust(PmfClock *clock, PmfClockTime external) {
  PMF_OBJECT_LOCK(clock);
  const PmfClockTime internal = pmf_clock_unadjust_unlocked(clock, external);
  PMF_OBJECT_UNLOCK(clock);
  return internal;
}

constexpr PmfClockTime kNone = PMF_CLOCK_TIME_NONE;

struct CalibrationCase {
  const char *name;
  // The first two are a pair of times that correspond to each other; num / denom is how fast
  // external time runs against internal time from there.
  PmfClockTime cal_internal, cal_external, num, denom;
  PmfClockTime internal;  // converted to external
  PmfClockTime external;  // expected, and converted back to internal
  // Differs from internal where the conversion loses information: by rounding, by clamping at zero
  // or on a stopped clock.
  PmfClockTime internal_back;
};

class Calibration : public testing::TestWithParam<CalibrationCase> {};

// External time is cal_external + (internal - cal_internal) * num / denom, and the way back
// inverts it. For double_rate, 1000 + (150 - 100) * 2 = 1100, and 100 + (1100 - 1000) / 2 = 150.
// Each case gets a new clock, so no earlier calibration or time carries over.
TEST_P(Calibration, AdjustsAndUnadjusts) {
  const CalibrationCase &c = GetParam();
  ClockRef clock = new_bare_clock();
  pmf_clock_set_calibration(clock.get(), c.cal_internal, c.cal_external, c.num, c.denom);
  EXPECT_EQ(adjust(clock.get(), c.internal), c.external);
  EXPECT_EQ(unadjust(clock.get(), c.external), c.internal_back);
}

constexpr PmfClockTime kHour = 3600 * PMF_SECOND;

// Cases that do not return to their start: a third of 10 rounds down to 3, and 3 * 3 = 9. Before
// time zero, 100 - (1000 - 400) would be -500 and is held at 0; 0 lies 100 before the external
// point, which gives 1000 - 100 = 900. The stopped clock goes back to its calibration point, 100.
// long_times_exact must match to the nanosecond: two hours after the point, the rate adds 7.2 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, Calibration,
    testing::Values(
        CalibrationCase{"identity", 0, 0, 1, 1, 5 * PMF_SECOND, 5 * PMF_SECOND, 5 * PMF_SECOND},
        CalibrationCase{"offset", 100, 1000, 1, 1, 150, 1050, 150},
        CalibrationCase{"double_rate", 100, 1000, 2, 1, 150, 1100, 150},
        CalibrationCase{"half_rate", 100, 1000, 1, 2, 300, 1100, 300},
        CalibrationCase{"third_rate_rounds_down", 0, 0, 1, 3, 10, 3, 9},
        CalibrationCase{"before_calibration_point", 1000, 5000, 1, 1, 400, 4400, 400},
        CalibrationCase{"before_time_zero_clamps", 1000, 100, 1, 1, 400, 0, 900},
        CalibrationCase{"long_times_exact", kHour, 2 * kHour, 1000001, 1000000, 3 * kHour,
                        2 * kHour + 2 * kHour + 2 * kHour / 1000000, 3 * kHour},
        CalibrationCase{"stopped_clock", 100, 1000, 0, 1, 5000, 1000, 100},
        CalibrationCase{"none_stays_none", 0, 0, 1, 1, kNone, kNone, kNone}),
    [](const testing::TestParamInfo<CalibrationCase> &param) { return param.param.name; });

TEST(ClockCalibration, StoppedClockNeverReachesALaterTime) {
  ClockRef clock = new_bare_clock();
  pmf_clock_set_calibration(clock.get(), 100, 1000, 0, 1);
  // At rate zero the external time stays at 1000, so no internal time corresponds to 1001 and the
  // answer is kNone. A time already passed, such as 999, gives the calibration's internal point
  // instead.
  EXPECT_EQ(unadjust(clock.get(), 1001), kNone);
  EXPECT_EQ(unadjust(clock.get(), 999), 100u);
}

TEST(ClockCalibration, DefaultsToIdentityAndRefusesBadRates) {
  ClockRef clock = new_bare_clock();
  // Each starts at a value other than the default expected below, so an output left unwritten
  // would show.
  PmfClockTime internal = 1, external = 1, num = 0, denom = 0;
  pmf_clock_get_calibration(clock.get(), &internal, &external, &num, &denom);
  EXPECT_EQ(internal, 0u);
  EXPECT_EQ(external, 0u);
  EXPECT_EQ(num, 1u);
  EXPECT_EQ(denom, 1u);
  // Each output is optional, and passing none of them must work as well.
  pmf_clock_get_calibration(clock.get(), nullptr, nullptr, nullptr, nullptr);

  // A zero denominator is refused, as is kNone on either side of the rate. A zero numerator is
  // allowed: that is the stopped clock above.
  PMF_EXPECT_CRITICAL(pmf_clock_set_calibration(clock.get(), 0, 0, 1, 0));
  PMF_EXPECT_CRITICAL(pmf_clock_set_calibration(clock.get(), 0, 0, kNone, 1));
  PMF_EXPECT_CRITICAL(pmf_clock_set_calibration(clock.get(), 0, 0, 1, kNone));
  // The refused calls must not have stored part of their arguments, so the rate is still 1 / 1.
  pmf_clock_get_calibration(clock.get(), nullptr, nullptr, &num, &denom);
  EXPECT_EQ(num, 1u);
  EXPECT_EQ(denom, 1u);
}

TEST(ClockTime, FollowsTheCalibrationAndNeverGoesBack) {
  ClockRef clock = new_bare_clock();
  set_bare_time(clock.get(), 1000);
  EXPECT_EQ(pmf_clock_get_internal_time(clock.get()), 1000u);
  EXPECT_EQ(pmf_clock_get_time(clock.get()), 1000u);

  pmf_clock_set_calibration(clock.get(), 1000, 5000, 2, 1);
  set_bare_time(clock.get(), 1500);
  // 5000 + (1500 - 1000) * 2 = 6000. This is the last time given, which the next calibration falls
  // behind.
  EXPECT_EQ(pmf_clock_get_time(clock.get()), 6000u);

  // A calibration that puts the time back holds the clock at the last time given...
  pmf_clock_set_calibration(clock.get(), 1500, 3000, 1, 1);
  // The new calibration alone would give 3000 here, and 3500 at internal time 2000; both lie
  // behind 6000.
  EXPECT_EQ(pmf_clock_get_time(clock.get()), 6000u);
  set_bare_time(clock.get(), 2000);
  EXPECT_EQ(pmf_clock_get_time(clock.get()), 6000u);
  // ... until it catches up.
  set_bare_time(clock.get(), 5000);
  // 3000 + (5000 - 1500) = 6500 has passed 6000, so the calibrated time shows again.
  EXPECT_EQ(pmf_clock_get_time(clock.get()), 6500u);
}

TEST(ClockResolution, AsksTheClassAndKeepsWhatItGives) {
  ClockRef clock = new_bare_clock();
  EXPECT_EQ(pmf_clock_get_resolution(clock.get()), 1000u);
  EXPECT_EQ(pmf_clock_set_resolution(clock.get(), 5000), 5000u);
  // bare_change_resolution turns down 1234, and the clock must report the 5000 it kept, not the
  // value asked for.
  EXPECT_EQ(pmf_clock_set_resolution(clock.get(), 1234), 5000u);
  EXPECT_EQ(pmf_clock_get_resolution(clock.get()), 5000u);
}

// Passed as user data to both record_time and count_release, so one log tells whether a callback
// ran and whether its data was released.
struct IdCallbackLog {
  std::vector<PmfClockTime> times;
  int released = 0;
};

gboolean record_time(PmfClock *, PmfClockTime time, PmfClockID, gpointer data) noexcept {
  static_cast<IdCallbackLog *>(data)->times.push_back(time);
  return TRUE;
}

void count_release(gpointer data) noexcept {
  ++static_cast<IdCallbackLog *>(data)->released;
}

TEST(ClockId, ChecksBeforeTheClockWaits) {
  ClockRef clock = new_bare_clock();
  PmfClockID id = pmf_clock_new_single_shot_id(clock.get(), 100);
  EXPECT_EQ(pmf_clock_id_get_time(id), 100u);
  EXPECT_EQ(PMF_CLOCK_ENTRY_TYPE(PMF_CLOCK_ENTRY(id)), PMF_CLOCK_ENTRY_SINGLE);

  // A clock without wait slots cannot wait; data given for a callback is released at once.
  PmfClockTimeDiff jitter = 42;
  // The jitter starts at 42 to show that it is written even though no wait takes place.
  EXPECT_EQ(pmf_clock_id_wait(id, &jitter), PMF_CLOCK_UNSUPPORTED);
  EXPECT_EQ(jitter, 0);
  IdCallbackLog log;
  EXPECT_EQ(pmf_clock_id_wait_async_full(id, record_time, &log, count_release),
            PMF_CLOCK_UNSUPPORTED);
  EXPECT_TRUE(log.times.empty());
  EXPECT_EQ(log.released, 1);

  // An unscheduled id stays unscheduled.
  pmf_clock_id_unschedule(id);
  // The same id gave UNSUPPORTED before, so the unscheduled state is checked ahead of the clock's
  // ability to wait.
  EXPECT_EQ(pmf_clock_id_wait(id, nullptr), PMF_CLOCK_UNSCHEDULED);
  EXPECT_EQ(PMF_CLOCK_ENTRY_STATUS(PMF_CLOCK_ENTRY(id)), PMF_CLOCK_UNSCHEDULED);
  pmf_clock_id_unref(id);

  // An id without a valid time: BADTIME, and an asynchronous wait is told at once.
  id = pmf_clock_new_single_shot_id(clock.get(), kNone);
  EXPECT_EQ(pmf_clock_id_wait(id, nullptr), PMF_CLOCK_BADTIME);
  EXPECT_EQ(pmf_clock_id_wait_async_full(id, record_time, &log, count_release), PMF_CLOCK_BADTIME);
  // One entry, because the unsupported wait above never called record_time. The release count runs
  // on from that wait, hence 2 below.
  ASSERT_EQ(log.times.size(), 1u);
  EXPECT_EQ(log.times[0], kNone);
  EXPECT_EQ(log.released, 2);
  pmf_clock_id_unref(id);
}

TEST(ClockId, ReferencesKeepTheClockAndCompareByTime) {
  ClockRef clock = new_bare_clock();
  GWeakRef weak;
  // Watches the clock without keeping it alive, so that the ids' hold on it can be seen.
  g_weak_ref_init(&weak, clock.get());
  PmfClockID early = pmf_clock_new_single_shot_id(clock.get(), 10);
  PmfClockID late = pmf_clock_new_periodic_id(clock.get(), 20, 5);
  PmfClockID same = pmf_clock_new_single_shot_id(clock.get(), 10);
  // Ids are ordered by their times, 10 and 20. Two separate ids for time 10 compare equal, so
  // equality does not mean the same id.
  EXPECT_LT(pmf_clock_id_compare_func(early, late), 0);
  EXPECT_GT(pmf_clock_id_compare_func(late, early), 0);
  EXPECT_EQ(pmf_clock_id_compare_func(early, same), 0);
  EXPECT_EQ(PMF_CLOCK_ENTRY_INTERVAL(PMF_CLOCK_ENTRY(late)), 5u);

  EXPECT_EQ(pmf_clock_id_ref(early), early);
  pmf_clock_id_unref(early);
  // Drops the test's own reference; from here on the three ids are what keeps the clock.
  clock.reset();
  GObject *alive = static_cast<GObject *>(g_weak_ref_get(&weak));
  EXPECT_NE(alive, nullptr);
  // g_weak_ref_get returned a strong reference. Left in place, it would keep the clock alive and
  // break the last check.
  g_object_unref(alive);
  pmf_clock_id_unref(early);
  pmf_clock_id_unref(late);
  pmf_clock_id_unref(same);
  // The clock goes with the last of its ids, so the weak reference now gives null.
  EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
  g_weak_ref_clear(&weak);
}

TEST(ClockId, RefusesBadArguments) {
  ClockRef clock = new_bare_clock();
  // The expectation sits inside the macro, so one call is checked both for the critical message
  // and for the value it returns. Here the interval of zero is refused; in the next line it is the
  // start time.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_clock_new_periodic_id(clock.get(), 0, 0), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_clock_new_periodic_id(clock.get(), kNone, 1), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_clock_id_wait(nullptr, nullptr), PMF_CLOCK_ERROR));
  PMF_EXPECT_CRITICAL(pmf_clock_id_unschedule(nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_clock_new_single_shot_id(nullptr, 0), nullptr));
}

struct FitCase {
  const char *name;
  std::vector<pmf::detail::Observation> samples;
  bool fits;
  double rate;  // expected slope when it fits
};

class LineFitTable : public testing::TestWithParam<FitCase> {};

TEST_P(LineFitTable, FindsTheRateThroughTheMeanSample) {
  const FitCase &c = GetParam();
  const auto fit = pmf::detail::fit_line(c.samples);
  // An assertion, because the steps below need the fit. Cases that expect none leave at the
  // return, so their rate is never read.
  ASSERT_EQ(fit.has_value(), c.fits);
  if (!fit)
    return;
  const double rate = static_cast<double>(fit->rate_num) / static_cast<double>(fit->rate_denom);
  // The tolerance is relative to the slope; the added 1e-12 keeps it above zero for
  // stopped_master, whose rate is 0.
  EXPECT_NEAR(rate, c.rate, c.rate * 1e-9 + 1e-12);
  // Every sample of an exact line maps through the calibration within a nanosecond or so.
  for (const auto &sample : c.samples) {
    // The times become doubles before the subtraction because they are unsigned: a sample before
    // fit->internal would otherwise wrap round to a huge number.
    const double predicted =
        static_cast<double>(fit->external) +
        (static_cast<double>(sample.slave) - static_cast<double>(fit->internal)) * rate;
    // Two nanoseconds, or 1e-12 of the master time where that is more: about 72 ns at 20 hours,
    // where doubles and the fitted rate carry larger absolute errors.
    EXPECT_NEAR(predicted, static_cast<double>(sample.master),
                std::max(2.0, 1e-12 * static_cast<double>(sample.master)));
  }
  // Holds for stopped_master as well, whose master times do not vary at all.
  EXPECT_NEAR(fit->r_squared, 1.0, 1e-9);
}

// Builds count exact samples, slave time first, with the master advancing num for each denom of
// slave time. Dividing before multiplying keeps the product small but is exact only when dx is a
// multiple of denom. For half_rate the second sample is at slave time 10000007 and master time 3 +
// 10000000 / 2 = 5000003.
std::vector<pmf::detail::Observation> line(PmfClockTime x0, PmfClockTime y0, PmfClockTime step,
                                           PmfClockTime num, PmfClockTime denom, int count) {
  std::vector<pmf::detail::Observation> samples;
  for (int i = 0; i < count; ++i) {
    const PmfClockTime dx = step * static_cast<PmfClockTime>(i);
    samples.push_back({x0 + dx, y0 + dx / denom * num});
  }
  return samples;
}

// The last three cases give no fit: a slope of -1, no spread in slave time, and too few samples. A
// flat line is still a fit, with rate 0. The longest case spans 1023 steps of 1000 hours, about
// 3.7e18 ns, which fits in 64 bits but is far beyond the 2^53 up to which doubles hold every
// integer.
INSTANTIATE_TEST_SUITE_P(
    Table, LineFitTable,
    testing::Values(FitCase{"same_rate", line(1000, 5000, 100 * PMF_MSECOND, 1, 1, 8), true, 1.0},
                    FitCase{"double_rate", line(0, 0, 10 * PMF_MSECOND, 2, 1, 4), true, 2.0},
                    FitCase{"half_rate", line(7, 3, 10 * PMF_MSECOND, 1, 2, 32), true, 0.5},
                    FitCase{"hours_into_a_stream",
                            line(10 * kHour, 20 * kHour, 100 * PMF_MSECOND, 1, 1, 1024), true, 1.0},
                    FitCase{"spans_beyond_the_exact_range", line(0, 0, 1000 * kHour, 1, 1, 1024),
                            true, 1.0},
                    FitCase{"stopped_master", line(0, 500, PMF_SECOND, 0, 1, 4), true, 0.0},
                    FitCase{"master_runs_backwards", {{0, 100}, {10, 90}, {20, 80}}, false, 0.0},
                    FitCase{"one_slave_time", {{5, 100}, {5, 200}, {5, 300}}, false, 0.0},
                    FitCase{"single_sample", {{5, 100}}, false, 0.0}),
    [](const testing::TestParamInfo<FitCase> &param) { return param.param.name; });

TEST(ClockObservation, CalibratesOnceTheThresholdIsReached) {
  ClockRef clock = new_bare_clock();
  g_object_set(clock.get(), "window-size", 8, "window-threshold", 3, nullptr);
  // A value no fit would give, so the check after two samples shows that the output is untouched
  // below the threshold.
  gdouble r_squared = -1;
  EXPECT_FALSE(pmf_clock_add_observation(clock.get(), 0, 1000, &r_squared));
  EXPECT_FALSE(pmf_clock_add_observation(clock.get(), 100, 1200, &r_squared));
  EXPECT_EQ(r_squared, -1);
  EXPECT_TRUE(pmf_clock_add_observation(clock.get(), 200, 1400, &r_squared));
  EXPECT_NEAR(r_squared, 1.0, 1e-12);
  // The three samples lie on 1000 + 2 * x, so 300 maps to 1600.
  EXPECT_EQ(adjust(clock.get(), 300), 1600u);

  // The window slides: older samples leave it, and the newest decide the rate.
  for (PmfClockTime x = 300; x < 1100; x += 100)
    pmf_clock_add_observation(clock.get(), x, 1400 + (x - 200) * 3, nullptr);
  // The loop adds eight samples, x = 300 to 1000, which fill the window of 8 and push out the
  // first three. What remains lies on a line of slope 3, so 1100 maps to 1400 + 900 * 3 = 4100; an
  // old sample left in would spoil the exact match.
  EXPECT_EQ(adjust(clock.get(), 1100), 1400u + 900u * 3);

  // Samples that give no line leave the calibration alone.
  ClockRef other = new_bare_clock();
  g_object_set(other.get(), "window-threshold", 2, nullptr);
  pmf_clock_add_observation(other.get(), 10, 100, nullptr);
  // The threshold of 2 is reached, but the master falls from 100 to 50 while the slave advances,
  // so there is no usable rate and the numerator stays 1.
  EXPECT_FALSE(pmf_clock_add_observation(other.get(), 20, 50, nullptr));
  PmfClockTime num = 0;
  pmf_clock_get_calibration(other.get(), nullptr, nullptr, &num, nullptr);
  EXPECT_EQ(num, 1u);

  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_clock_add_observation(clock.get(), kNone, 0, nullptr)));
}

TEST(ClockObservation, WindowPropertiesKeepTheThresholdWithinTheSize) {
  ClockRef clock = new_bare_clock();
  // The types must match the properties exactly, because g_object_get is variadic and writes
  // through these pointers unchecked.
  gint size = 0, threshold = 0;
  guint64 timeout = 0;
  g_object_get(clock.get(), "window-size", &size, "window-threshold", &threshold, "timeout",
               &timeout, nullptr);
  EXPECT_EQ(size, 32);
  EXPECT_EQ(threshold, 4);
  EXPECT_EQ(timeout, static_cast<guint64>(100 * PMF_MSECOND));

  // The properties are set in the order given: 20 fits the default size of 32, and shrinking the
  // window to 10 then pulls the threshold down with it.
  g_object_set(clock.get(), "window-threshold", 20, "window-size", 10, nullptr);
  g_object_get(clock.get(), "window-size", &size, "window-threshold", &threshold, nullptr);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(threshold, 10);
}

TEST(ClockMaster, OnlyClocksThatAllowItCanBeSlaved) {
  ClockRef bare = new_bare_clock();
  ClockRef master = new_bare_clock();
  // BareClock never sets PMF_CLOCK_FLAG_CAN_SET_MASTER, so it is refused and is left without a
  // master.
  EXPECT_FALSE(pmf_clock_set_master(bare.get(), master.get()));
  EXPECT_EQ(pmf_clock_get_master(bare.get()), nullptr);

  ClockRef slave(pmf::kAdopt, pmf::test::manual_clock_new());
  // A clock that may have a master still cannot be its own.
  EXPECT_FALSE(pmf_clock_set_master(slave.get(), slave.get()));
  ClockRef system(pmf::kAdopt, pmf_system_clock_obtain());
  EXPECT_TRUE(pmf_clock_set_master(slave.get(), system.get()));
  // The getter returns a reference, which is adopted here so that it is released with the test.
  ClockRef got(pmf::kAdopt, pmf_clock_get_master(slave.get()));
  EXPECT_EQ(got.get(), system.get());
  // A null master ends the slaving and counts as success.
  EXPECT_TRUE(pmf_clock_set_master(slave.get(), nullptr));
  EXPECT_EQ(pmf_clock_get_master(slave.get()), nullptr);
}

// Waits up to five seconds for |condition|.
template <typename Condition>
bool eventually(Condition condition) {
  // The steady clock keeps the deadline independent of changes to the wall clock. The condition is
  // tested before the deadline, so it gets at least one try.
  const auto end = std::chrono::steady_clock::now() + pmf::test::bound(5s);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct SlavingCase {
  const char *name;
  PmfClockTime master_start;
  guint64 num, denom;  // the master's rate against the slave's
};

class Slaving : public testing::TestWithParam<SlavingCase> {};

// The slave runs on the monotonic clock; the master at another rate from another origin.
// Once sampled, the slave's calibrated time follows the master's.
TEST_P(Slaving, SlaveTimeConvergesOnTheMaster) {
  const SlavingCase &c = GetParam();
  ClockRef master(pmf::kAdopt, pmf::test::scaled_clock_new(c.master_start, c.num, c.denom));
  ClockRef slave(pmf::kAdopt, pmf::test::scaled_clock_new(0, 1, 1));
  // The flag has to be set before pmf_clock_set_master, which refuses clocks that do not allow a
  // master.
  PMF_OBJECT_FLAG_SET(slave.get(), PMF_CLOCK_FLAG_CAN_SET_MASTER);
  // A timeout of 5 ms instead of the default 100 brings the four samples needed for a first
  // calibration together sooner. The cast matters because the variadic call reads a 64-bit value
  // for this property.
  g_object_set(slave.get(), "timeout", static_cast<guint64>(5 * PMF_MSECOND), "window-threshold", 4,
               nullptr);
  ASSERT_TRUE(pmf_clock_set_master(slave.get(), master.get()));

  const double wanted_rate = static_cast<double>(c.num) / static_cast<double>(c.denom);
  // Kept outside the lambda so that the failure message can print the values of the last try.
  double rate = 0.0;
  PmfClockTimeDiff offset = 0;
  EXPECT_TRUE(eventually([&] {
    PmfClockTime num = 1, denom = 1;
    pmf_clock_get_calibration(slave.get(), nullptr, nullptr, &num, &denom);
    rate = static_cast<double>(num) / static_cast<double>(denom);
    // The master is read first, so any delay between the two readings makes the slave look ahead
    // by that much; the 20 ms allowance has to cover it.
    const PmfClockTime master_time = pmf_clock_get_time(master.get());
    offset = PMF_CLOCK_DIFF(master_time, pmf_clock_get_time(slave.get()));
    // Both conditions are needed. In same_rate_later_origin the rate is right from the start while
    // the times are still 10 s apart, and a matching time alone could be a passing crossing of two
    // different rates.
    return std::abs(rate - wanted_rate) < 0.01 * wanted_rate && std::abs(offset) < 20 * PMF_MSECOND;
  })) << "rate "
      << rate << ", slave ahead of master by " << offset << " ns";
  EXPECT_TRUE(pmf_clock_set_master(slave.get(), nullptr));
}

// The cases separate the two things to correct: the first has only an offset, the second only a
// rate, and the third has both, a master 5 s ahead that runs at 0.75.
INSTANTIATE_TEST_SUITE_P(
    Table, Slaving,
    testing::Values(SlavingCase{"same_rate_later_origin", 10 * PMF_SECOND, 1, 1},
                    SlavingCase{"master_twice_as_fast", 0, 2, 1},
                    SlavingCase{"master_at_three_quarters", 5 * PMF_SECOND, 3, 4}),
    [](const testing::TestParamInfo<SlavingCase> &param) { return param.param.name; });

TEST(ClockMaster, ASlaveGoesAwayWhileItsMasterSamplesIt) {
  ClockRef master(pmf::kAdopt, pmf_system_clock_obtain());
  // The sleep grows from 0 to 1.9 ms against a timeout of 1 ms, so slaves are dropped at different
  // points around their sampling. Each is released at the end of its round with the master still
  // set. Nothing is checked afterwards: the test passes if the rounds finish without a crash or a
  // hang.
  for (int round = 0; round < 20; ++round) {
    ClockRef slave(pmf::kAdopt, pmf::test::manual_clock_new());
    g_object_set(slave.get(), "timeout", static_cast<guint64>(PMF_MSECOND), nullptr);
    ASSERT_TRUE(pmf_clock_set_master(slave.get(), master.get()));
    std::this_thread::sleep_for(std::chrono::microseconds(round * 100));
  }
}

}  // namespace
