// The abstract clock: its type and properties, resolution, and the external time through the
// calibration.

#include <pmf/pmfclock.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/private.h>
#include <pmf/pmfclock_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/pmfinfo.h>
#include <pmf/pmfutils.h>

#include <array>
#include <new>

namespace pmf::detail {
// Turns the internal time a clock's class reports into external time through a linear calibration,
// and keeps the time it hands out from going backwards. A reading takes the internal time first
// without a lock, then converts it and compares it with the last time returned under the object
// lock. That lock also covers the calibration and the timeout, while the sample window and its
// settings have the slave lock. The class slots are optional, each with a fallback here.
// init_clock sets up the debug category and the types before the system clock is initialised.
PmfDebugCategory *clock_debug = nullptr;
}  // namespace pmf::detail

// The logging macros in this file take their category from this name; it is spelled in full
// because most of their uses are outside the namespace.
#define PMF_CAT_DEFAULT pmf::detail::clock_debug

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_WINDOW_SIZE, PROP_WINDOW_THRESHOLD, PROP_TIMEOUT };

constexpr int kDefaultWindowSize = 32;
constexpr int kDefaultWindowThreshold = 4;
constexpr PmfClockTime kDefaultTimeout = 100 * PMF_MSECOND;
// Both window properties share this range; two samples are the fewest that determine a line.
constexpr int kMinWindow = 2;
constexpr int kMaxWindow = 1024;

// GLib reads such a table up to its all-zero entry, so a new value goes before that entry and the
// array size grows with it.
constexpr std::array<GEnumValue, 8> kReturnValues{{
    {PMF_CLOCK_OK, "PMF_CLOCK_OK", "ok"},
    {PMF_CLOCK_EARLY, "PMF_CLOCK_EARLY", "early"},
    {PMF_CLOCK_UNSCHEDULED, "PMF_CLOCK_UNSCHEDULED", "unscheduled"},
    {PMF_CLOCK_BUSY, "PMF_CLOCK_BUSY", "busy"},
    {PMF_CLOCK_BADTIME, "PMF_CLOCK_BADTIME", "badtime"},
    {PMF_CLOCK_ERROR, "PMF_CLOCK_ERROR", "error"},
    {PMF_CLOCK_UNSUPPORTED, "PMF_CLOCK_UNSUPPORTED", "unsupported"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GEnumValue, 3> kEntryTypeValues{{
    {PMF_CLOCK_ENTRY_SINGLE, "PMF_CLOCK_ENTRY_SINGLE", "single"},
    {PMF_CLOCK_ENTRY_PERIODIC, "PMF_CLOCK_ENTRY_PERIODIC", "periodic"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GFlagsValue, 8> kFlagValues{{
    {PMF_CLOCK_FLAG_CAN_DO_SINGLE_SYNC, "PMF_CLOCK_FLAG_CAN_DO_SINGLE_SYNC", "can-do-single-sync"},
    {PMF_CLOCK_FLAG_CAN_DO_SINGLE_ASYNC, "PMF_CLOCK_FLAG_CAN_DO_SINGLE_ASYNC",
     "can-do-single-async"},
    {PMF_CLOCK_FLAG_CAN_DO_PERIODIC_SYNC, "PMF_CLOCK_FLAG_CAN_DO_PERIODIC_SYNC",
     "can-do-periodic-sync"},
    {PMF_CLOCK_FLAG_CAN_DO_PERIODIC_ASYNC, "PMF_CLOCK_FLAG_CAN_DO_PERIODIC_ASYNC",
     "can-do-periodic-async"},
    {PMF_CLOCK_FLAG_CAN_SET_RESOLUTION, "PMF_CLOCK_FLAG_CAN_SET_RESOLUTION", "can-set-resolution"},
    {PMF_CLOCK_FLAG_CAN_SET_MASTER, "PMF_CLOCK_FLAG_CAN_SET_MASTER", "can-set-master"},
    {PMF_CLOCK_FLAG_LAST, "PMF_CLOCK_FLAG_LAST", "last"},
    {0, nullptr, nullptr},
}};

// base - b, or 0 when b is larger.
PmfClockTime subtract_clamped(PmfClockTime base, PmfClockTime b) {
  // Times are unsigned: 5 - 7 would wrap round to a huge time, where this gives 0.
  return b > base ? 0 : base - b;
}

}  // namespace

G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(PmfClock, pmf_clock, PMF_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfClock, pmf_clock, PmfClockPrivate)

GType pmf_clock_return_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfClockReturn", kReturnValues);
}

GType pmf_clock_entry_type_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfClockEntryType", kEntryTypeValues);
}

GType pmf_clock_flags_get_type(void) {
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfClockFlags", kFlagValues);
}

namespace {

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *clock = PMF_CLOCK(object);
  switch (prop_id) {
    case PROP_WINDOW_SIZE:
      // Only the setting that changes is passed; the other is given as nullopt.
      pmf::detail::set_window(clock, g_value_get_int(value), std::nullopt);
      break;
    case PROP_WINDOW_THRESHOLD:
      pmf::detail::set_window(clock, std::nullopt, g_value_get_int(value));
      break;
    case PROP_TIMEOUT: {
      pmf::MutexGuard guard(pmf::object_lock(clock));
      clock->priv->locked.get(clock).timeout = g_value_get_uint64(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *clock = PMF_CLOCK(object);
  PmfClockPrivate *priv = clock->priv;
  switch (prop_id) {
    case PROP_WINDOW_SIZE: {
      // The window settings belong to the slave lock and the timeout to the object lock, so each
      // case takes the lock of its own field.
      pmf::MutexGuard guard(&priv->slave_lock);
      g_value_set_int(value, priv->window_size);
      break;
    }
    case PROP_WINDOW_THRESHOLD: {
      pmf::MutexGuard guard(&priv->slave_lock);
      g_value_set_int(value, priv->window_threshold);
      break;
    }
    case PROP_TIMEOUT: {
      pmf::MutexGuard guard(pmf::object_lock(clock));
      g_value_set_uint64(value, priv->locked.get(clock).timeout);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void dispose(GObject *object) noexcept {
  // GObject may run dispose more than once, so this has to bear repeating; a second run just asks
  // for no master again. It comes before finalize, which deletes the private data.
  pmf::detail::replace_master(PMF_CLOCK(object), nullptr);
  G_OBJECT_CLASS(pmf_clock_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  // The private data goes before chaining up, since the parent's finalize ends with the instance
  // itself being freed.
  pmf_clock_private_delete(PMF_CLOCK(object));
  G_OBJECT_CLASS(pmf_clock_parent_class)->finalize(object);
}

}  // namespace

static void pmf_clock_class_init(PmfClockClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;

  // Without a construct flag GObject does not apply the defaults given in the specifications, so
  // pmf_clock_init must set the same values. The static flag lets GObject keep the string literals
  // without copying them.
  constexpr auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // GObject checks a value against its specification before calling set_property: a window size of
  // 1 or 5000 is refused with a warning, which is why set_property has no range checks.
  g_object_class_install_property(
      gobject_class, PROP_WINDOW_SIZE,
      g_param_spec_int("window-size", "Window size",
                       "The size of the window used to calculate rate and offset", kMinWindow,
                       kMaxWindow, kDefaultWindowSize, flags));
  g_object_class_install_property(
      gobject_class, PROP_WINDOW_THRESHOLD,
      g_param_spec_int("window-threshold", "Window threshold",
                       "The threshold to start calculating rate and offset", kMinWindow, kMaxWindow,
                       kDefaultWindowThreshold, flags));
  g_object_class_install_property(
      gobject_class, PROP_TIMEOUT,
      g_param_spec_uint64("timeout", "Timeout",
                          "The amount of time, in nanoseconds, to sample master and slave "
                          "clocks",
                          1, G_MAXUINT64, kDefaultTimeout, flags));
}

static void pmf_clock_init(PmfClock *clock) {
  auto *priv = pmf_clock_private_new(clock);
  clock->priv = priv;
  // The object is still being built and no other thread can reach it, so the guarded fields are
  // accessed without the object lock.
  priv->locked.unshared().timeout = kDefaultTimeout;
  pmf::MutexGuard guard(&priv->slave_lock);
  priv->window_size = kDefaultWindowSize;
  priv->window_threshold = kDefaultWindowThreshold;
  // The window starts with as many slots as window_size states, 32.
  priv->window.resize(kDefaultWindowSize);
}

namespace pmf::detail {

void init_clock() {
  // The category comes first, so that it exists before anything below logs to it.
  PMF_DEBUG_CATEGORY_INIT(clock_debug, "clock", PMF_DEBUG_BOLD | PMF_DEBUG_FG_CYAN, "clocks");
  // These class references are not dropped, so the classes stay loaded from here on.
  g_type_class_ref(PMF_TYPE_CLOCK_RETURN);
  g_type_class_ref(PMF_TYPE_CLOCK_ENTRY_TYPE);
  g_type_class_ref(PMF_TYPE_CLOCK_FLAGS);
  g_type_class_ref(PMF_TYPE_CLOCK);
  init_system_clock();
}

}  // namespace pmf::detail

PmfClockTime pmf_clock_set_resolution(PmfClock *clock, PmfClockTime resolution) {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), 0);
  g_return_val_if_fail(resolution != 0, 0);

  PmfClockClass *klass = PMF_CLOCK_GET_CLASS(clock);
  if (klass->change_resolution) {
    // The slot's answer is only logged; the caller gets a fresh reading from the return below,
    // which also covers a class without the slot.
    const PmfClockTime now =
        klass->change_resolution(clock, pmf_clock_get_resolution(clock), resolution);
    PMF_DEBUG_OBJECT(clock, "resolution %" G_GUINT64_FORMAT " asked, %" G_GUINT64_FORMAT " given",
                     resolution, now);
  }
  return pmf_clock_get_resolution(clock);
}

PmfClockTime pmf_clock_get_resolution(PmfClock *clock) {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), 0);

  PmfClockClass *klass = PMF_CLOCK_GET_CLASS(clock);
  return klass->get_resolution ? klass->get_resolution(clock) : 1;
}

PmfClockTime pmf_clock_get_internal_time(PmfClock *clock) {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), PMF_CLOCK_TIME_NONE);

  PmfClockClass *klass = PMF_CLOCK_GET_CLASS(clock);
  // A class without the slot reads as standing at 0, which is a valid time, unlike the
  // PMF_CLOCK_TIME_NONE of a failed check.
  return klass->get_internal_time ? klass->get_internal_time(clock) : 0;
}

PmfClockTime pmf_clock_get_time(PmfClock *clock) {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), PMF_CLOCK_TIME_NONE);

  // Read before the lock is taken, because the class slot is to be called without the object lock
  // held.
  const PmfClockTime internal = pmf_clock_get_internal_time(clock);
  pmf::MutexGuard guard(pmf::object_lock(clock));
  const PmfClockTime external = pmf_clock_adjust_unlocked(clock, internal);
  PmfClockTime &last_time = clock->priv->locked.get(clock).last_time;
  // The stored time only rises. If a new calibration moves the clock from 1000 back to 900,
  // callers keep getting 1000 until the converted time passes it. It also settles races: a thread
  // that read 100 but gets the lock after one that returned 105 returns 105 too.
  if (external > last_time)
    last_time = external;
  return last_time;
}

void pmf_clock_set_calibration(PmfClock *clock, PmfClockTime internal, PmfClockTime external,
                               PmfClockTime rate_num, PmfClockTime rate_denom) {
  g_return_if_fail(PMF_IS_CLOCK(clock));
  g_return_if_fail(rate_num != PMF_CLOCK_TIME_NONE);
  // The denominator divides in every conversion, so 0 is refused; a numerator of 0 is allowed and
  // stops the clock.
  g_return_if_fail(rate_denom > 0 && rate_denom != PMF_CLOCK_TIME_NONE);

  PMF_LOG_OBJECT(clock,
                 "calibration internal %" G_GUINT64_FORMAT " external %" G_GUINT64_FORMAT
                 " rate %" G_GUINT64_FORMAT "/%" G_GUINT64_FORMAT,
                 internal, external, rate_num, rate_denom);
  PmfClockPrivate *priv = clock->priv;
  {
    // All four values change under one hold of the lock, so no reader can combine an old reference
    // time with a new rate. The last time returned is left alone, which keeps readings from going
    // back.
    pmf::MutexGuard guard(pmf::object_lock(clock));
    PmfClockPrivate::Locked &calibration = priv->locked.get(clock);
    calibration.internal_calibration = internal;
    calibration.external_calibration = external;
    calibration.rate_numerator = rate_num;
    calibration.rate_denominator = rate_denom;
  }
  // Called after the guard's scope has ended, so the hook runs without this function holding the
  // object lock and can read the new calibration through the public functions, which take it.
  if (priv->calibration_changed)
    priv->calibration_changed(clock);
}

void pmf_clock_get_calibration(PmfClock *clock, PmfClockTime *internal, PmfClockTime *external,
                               PmfClockTime *rate_num, PmfClockTime *rate_denom) {
  g_return_if_fail(PMF_IS_CLOCK(clock));

  // The values copied out belong to one calibration because the lock is held throughout; a caller
  // that needs several should ask for them in one call, as separate calls may straddle a change.
  pmf::MutexGuard guard(pmf::object_lock(clock));
  const PmfClockPrivate::Locked &calibration = clock->priv->locked.get(clock);
  if (internal)
    *internal = calibration.internal_calibration;
  if (external)
    *external = calibration.external_calibration;
  if (rate_num)
    *rate_num = calibration.rate_numerator;
  if (rate_denom)
    *rate_denom = calibration.rate_denominator;
}

// The caller holds the clock's object lock, as the name says; the public declaration, which
// code outside the framework calls, does not state it to the analysis.
PmfClockTime pmf_clock_adjust_unlocked(PmfClock *clock,
                                       PmfClockTime internal) PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), PMF_CLOCK_TIME_NONE);

  // PMF_CLOCK_TIME_NONE marks the absence of a time, so it passes through without being scaled as
  // a number.
  if (!PMF_CLOCK_TIME_IS_VALID(internal))
    return PMF_CLOCK_TIME_NONE;
  const PmfClockPrivate::Locked &calibration = clock->priv->locked.get(clock);
  const PmfClockTime base = calibration.internal_calibration;
  const PmfClockTime num = calibration.rate_numerator;
  const PmfClockTime denom = calibration.rate_denominator;
  // The difference is unsigned, so times on either side of the reference are handled apart. With
  // references of 1000 internal and 5000 external and a rate of 2/1, internal 1300 gives 300 * 2 +
  // 5000 = 5600.
  if (internal >= base)
    return pmf::detail::add_saturating(calibration.external_calibration,
                                       pmf_util_uint64_scale(internal - base, num, denom));
  // With the same calibration, internal 400 lies 600 before the reference and gives 5000 - 1200 =
  // 3800.
  return subtract_clamped(calibration.external_calibration,
                          pmf_util_uint64_scale(base - internal, num, denom));
}

// The caller holds the clock's object lock, as the name says; the public declaration, which
// code outside the framework calls, does not state it to the analysis.
PmfClockTime pmf_clock_unadjust_unlocked(PmfClock *clock,
                                         PmfClockTime external) PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), PMF_CLOCK_TIME_NONE);

  if (!PMF_CLOCK_TIME_IS_VALID(external))
    return PMF_CLOCK_TIME_NONE;
  const PmfClockPrivate::Locked &calibration = clock->priv->locked.get(clock);
  const PmfClockTime base = calibration.external_calibration;
  const PmfClockTime num = calibration.rate_numerator;
  const PmfClockTime denom = calibration.rate_denominator;
  // This must come before the scaling below, where the numerator is the divisor. A clock stopped
  // at external 5000 has already reached 5000 and anything earlier, but it never reaches 5001.
  if (num == 0)
    return external <= base ? calibration.internal_calibration : PMF_CLOCK_TIME_NONE;
  // The inverse of the adjustment, with the rate turned over: in the example at rate 2/1, external
  // 5600 gives 600 / 2 + 1000 = 1300. Integer scaling can round, so a round trip need not be
  // exact.
  if (external >= base)
    return pmf::detail::add_saturating(calibration.internal_calibration,
                                       pmf_util_uint64_scale(external - base, denom, num));
  // External 3800 gives 1000 - 600 = 400. External 2000 would lie 1500 before the internal
  // reference of 1000, so the result is held at 0.
  return subtract_clamped(calibration.internal_calibration,
                          pmf_util_uint64_scale(base - external, denom, num));
}
