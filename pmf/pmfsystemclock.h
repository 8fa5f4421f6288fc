/* PmfSystemClock: the clock of the operating system, and the base of clocks whose internal
 * time comes from elsewhere.
 *
 * Its internal time is the system's monotonic clock by default ("clock-type" chooses the
 * real-time clock instead), in nanoseconds. It waits for single-shot and periodic ids, both
 * blocking and asynchronously; the callbacks of asynchronous waits run, in time order, in one
 * thread of the clock's own, started at the first asynchronous wait.
 *
 * A subclass may give the clock another internal time by overriding the class's
 * get_internal_time; waits then sleep for the difference between the id's time and that
 * internal time, read again after each sleep, so they never end before the subclass's time
 * reaches the id's.
 *
 * pmf_system_clock_obtain gives the process's shared system clock. An id keeps its clock
 * alive; a clock with asynchronous waits still scheduled is not released until they are
 * unscheduled.
 *
 * Threads: every function may be called from any thread. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfclock.h>

G_BEGIN_DECLS

typedef struct _PmfSystemClock PmfSystemClock;
typedef struct _PmfSystemClockClass PmfSystemClockClass;
typedef struct _PmfSystemClockPrivate PmfSystemClockPrivate;

#define PMF_TYPE_SYSTEM_CLOCK (pmf_system_clock_get_type())
#define PMF_SYSTEM_CLOCK(clock) \
  (G_TYPE_CHECK_INSTANCE_CAST((clock), PMF_TYPE_SYSTEM_CLOCK, PmfSystemClock))
#define PMF_IS_SYSTEM_CLOCK(clock) (G_TYPE_CHECK_INSTANCE_TYPE((clock), PMF_TYPE_SYSTEM_CLOCK))
#define PMF_SYSTEM_CLOCK_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_SYSTEM_CLOCK, PmfSystemClockClass))
#define PMF_IS_SYSTEM_CLOCK_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_SYSTEM_CLOCK))
#define PMF_SYSTEM_CLOCK_GET_CLASS(clock) \
  (G_TYPE_INSTANCE_GET_CLASS((clock), PMF_TYPE_SYSTEM_CLOCK, PmfSystemClockClass))
#define PMF_SYSTEM_CLOCK_CAST(clock) ((PmfSystemClock *)(clock))

/* The system clock a PmfSystemClock reads: wall-clock time, which may jump when the system's
 * time is set, or a monotonic time from an unspecified origin. */
typedef enum { PMF_CLOCK_TYPE_REALTIME = 0, PMF_CLOCK_TYPE_MONOTONIC = 1 } PmfClockType;

#define PMF_TYPE_CLOCK_TYPE (pmf_clock_type_get_type())
GType pmf_clock_type_get_type(void);

struct _PmfSystemClock {
  PmfClock clock;

  /*< private >*/
  PmfSystemClockPrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfSystemClockClass {
  PmfClockClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_system_clock_get_type(void);

/* The process's system clock (transfer full), named "PmfSystemClock"; the same clock on
 * every call. */
PmfClock *pmf_system_clock_obtain(void);

G_END_DECLS
