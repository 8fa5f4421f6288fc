// The system clock: the operating system's time, the clock type, and the class slots that
// hand waits to the scheduler; the process's shared system clock.

#include <pmf/pmfsystemclock.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/private.h>
#include <pmf/pmfclock_private.h>
#include <pmf/pmfclockscheduler_private.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

// State behind one system clock. Time and resolution queries pick a POSIX clock from clock_type on
// each call, while waits, unscheduling and calibration changes are passed to the scheduler. The
// scheduler is set from instance set-up until finalization, so those functions use it without a
// check.
struct _PmfSystemClockPrivate {
  // Set at instance set-up, released at finalization.
  std::shared_ptr<pmf::detail::ClockScheduler> scheduler;
  // "clock-type", a PmfClockType; read and written atomically.
  gint clock_type = PMF_CLOCK_TYPE_MONOTONIC;
};

namespace {

enum { PROP_0, PROP_CLOCK_TYPE };

// GObject refers to this table instead of copying it, so it must last as long as the process, and
// it needs the zeroed last entry as its end mark.
constexpr std::array<GEnumValue, 3> kClockTypeValues{{
    {PMF_CLOCK_TYPE_REALTIME, "PMF_CLOCK_TYPE_REALTIME", "realtime"},
    {PMF_CLOCK_TYPE_MONOTONIC, "PMF_CLOCK_TYPE_MONOTONIC", "monotonic"},
    {0, nullptr, nullptr},
}};

PmfSystemClockPrivate *private_of(PmfClock *clock) {
  return PMF_SYSTEM_CLOCK_CAST(clock)->priv;
}

// Anything but REALTIME selects the monotonic clock, which does not jump when the system time is
// set. The atomic read allows the property to change while other threads ask for the time.
clockid_t posix_clock(PmfClock *clock) {
  return g_atomic_int_get(&private_of(clock)->clock_type) == PMF_CLOCK_TYPE_REALTIME
             ? CLOCK_REALTIME
             : CLOCK_MONOTONIC;
}

PmfClockTime get_internal_time(PmfClock *clock) noexcept {
  struct timespec now;
  clock_gettime(posix_clock(clock), &now);
  return PMF_TIMESPEC_TO_TIME(now);
}

// The result is at least 1: a failed query gives 1, and a converted value of 0 is raised to 1.
PmfClockTime get_resolution(PmfClock *clock) noexcept {
  struct timespec resolution;
  if (clock_getres(posix_clock(clock), &resolution) != 0)
    return 1;
  return std::max<PmfClockTime>(PMF_TIMESPEC_TO_TIME(resolution), 1);
}

PmfClockReturn wait(PmfClock *clock, PmfClockEntry *entry, PmfClockTimeDiff *jitter) noexcept {
  return private_of(clock)->scheduler->wait(entry, jitter);
}

PmfClockReturn wait_async(PmfClock *clock, PmfClockEntry *entry) noexcept {
  return private_of(clock)->scheduler->schedule(entry);
}

void unschedule(PmfClock *clock, PmfClockEntry *entry) noexcept {
  private_of(clock)->scheduler->unschedule(entry);
}

// Not a class slot like its neighbours: instance set-up stores it in the base clock's private
// data.
void calibration_changed(PmfClock *clock) noexcept {
  private_of(clock)->scheduler->recheck();
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_CLOCK_TYPE:
      g_atomic_int_set(&private_of(PMF_CLOCK(object))->clock_type, g_value_get_enum(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_CLOCK_TYPE:
      g_value_set_enum(value, g_atomic_int_get(&private_of(PMF_CLOCK(object))->clock_type));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

// The macro declares pmf_system_clock_parent_class, so finalize has to come after it. GObject only
// zeroes private memory, while this struct has a shared_ptr and a default value that need real
// construction and destruction.
G_DEFINE_TYPE_WITH_PRIVATE(PmfSystemClock, pmf_system_clock, PMF_TYPE_CLOCK)
PMF_DEFINE_CXX_PRIVATE(PmfSystemClock, pmf_system_clock, PmfSystemClockPrivate)

GType pmf_clock_type_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfClockType", kClockTypeValues);
}

namespace {

// The order matters: the scheduler is stopped while the private data still exists, then this
// clock's reference to it is dropped, and the parent's finalize runs last.
void finalize(GObject *object) noexcept {
  PmfSystemClockPrivate *priv = PMF_SYSTEM_CLOCK(object)->priv;
  priv->scheduler->stop();
  pmf_system_clock_private_delete(PMF_SYSTEM_CLOCK(object));
  G_OBJECT_CLASS(pmf_system_clock_parent_class)->finalize(object);
}

}  // namespace

static void pmf_system_clock_class_init(PmfSystemClockClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  PmfClockClass *clock_class = PMF_CLOCK_CLASS(klass);
  clock_class->get_internal_time = get_internal_time;
  clock_class->get_resolution = get_resolution;
  clock_class->wait = wait;
  clock_class->wait_async = wait_async;
  clock_class->unschedule = unschedule;

  // The default given here only describes the property, as it is not a construct property. The
  // starting value comes from the initialiser of clock_type, so the two must stay equal.
  g_object_class_install_property(
      gobject_class, PROP_CLOCK_TYPE,
      g_param_spec_enum("clock-type", "Clock type", "The type of underlying clock implementation",
                        PMF_TYPE_CLOCK_TYPE, PMF_CLOCK_TYPE_MONOTONIC,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

// The base class has already set up its own private data when this runs. The scheduler is created
// before the hook is installed, so calibration_changed finds it in place.
static void pmf_system_clock_init(PmfSystemClock *clock) {
  auto *priv = pmf_system_clock_private_new(clock);
  clock->priv = priv;
  priv->scheduler = pmf::detail::ClockScheduler::create();
  PMF_CLOCK(clock)->priv->calibration_changed = calibration_changed;
  PMF_OBJECT_FLAG_SET(
      clock, PMF_CLOCK_FLAG_CAN_DO_SINGLE_SYNC | PMF_CLOCK_FLAG_CAN_DO_SINGLE_ASYNC |
                 PMF_CLOCK_FLAG_CAN_DO_PERIODIC_SYNC | PMF_CLOCK_FLAG_CAN_DO_PERIODIC_ASYNC);
}

namespace pmf::detail {

// The class references are not released, so both classes are initialised here and stay loaded.
void init_system_clock() {
  g_type_class_ref(PMF_TYPE_CLOCK_TYPE);
  g_type_class_ref(PMF_TYPE_SYSTEM_CLOCK);
}

}  // namespace pmf::detail

// Threads racing on the first call wait until one has created the clock. The static keeps one
// reference and each call adds one for the caller to release, so after two calls there are three.
// All callers share the object, and a changed "clock-type" affects every one of them.
PmfClock *pmf_system_clock_obtain(void) {
  static gsize shared = 0;
  if (g_once_init_enter(&shared)) {
    auto *clock = static_cast<PmfClock *>(
        g_object_new(PMF_TYPE_SYSTEM_CLOCK, "name", "PmfSystemClock", nullptr));
    pmf_object_ref_sink(clock);
    g_once_init_leave(&shared, reinterpret_cast<gsize>(clock));
  }
  return static_cast<PmfClock *>(pmf_object_ref(reinterpret_cast<gpointer>(shared)));
}
