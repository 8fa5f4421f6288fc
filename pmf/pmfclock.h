/* PmfClock: the abstract clock that elements synchronise against.
 *
 * A clock reads an internal time from its class (get_internal_time) and turns it into its
 * external time, the one pmf_clock_get_time returns, through a calibration: an internal and
 * an external reference time and a rate num/denom,
 *
 *   external = (internal - cal_internal) * num / denom + cal_external
 *
 * The time a clock returns never goes backwards, even when the calibration changes.
 *
 * A clock may be slaved to a master clock (when it has PMF_CLOCK_FLAG_CAN_SET_MASTER): it
 * then samples its own internal time against the master's time every "timeout" nanoseconds
 * (as it was when the master was set) and calibrates itself by linear regression over the
 * last "window-size" samples, once "window-threshold" samples are in. Samples can also be
 * given by hand with pmf_clock_add_observation.
 *
 * Waits are made through clock ids: a single-shot id for one time or a periodic id for a
 * start time and an interval. A wait blocks the calling thread (pmf_clock_id_wait) or calls
 * a function from the clock's own thread when the time comes (pmf_clock_id_wait_async);
 * pmf_clock_id_unschedule cancels either. Times of ids are external times of their clock.
 *
 * Threads: every function may be called from any thread. The object lock guards the
 * calibration, the master and the last time returned; a lock of its own guards the samples
 * of a slaved clock. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfclocktime.h>
#include <pmf/pmfobject.h>

G_BEGIN_DECLS

typedef struct _PmfClock PmfClock;
typedef struct _PmfClockClass PmfClockClass;
typedef struct _PmfClockPrivate PmfClockPrivate;
typedef struct _PmfClockEntry PmfClockEntry;

#define PMF_TYPE_CLOCK (pmf_clock_get_type())
#define PMF_CLOCK(clock) (G_TYPE_CHECK_INSTANCE_CAST((clock), PMF_TYPE_CLOCK, PmfClock))
#define PMF_IS_CLOCK(clock) (G_TYPE_CHECK_INSTANCE_TYPE((clock), PMF_TYPE_CLOCK))
#define PMF_CLOCK_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_CLOCK, PmfClockClass))
#define PMF_IS_CLOCK_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_CLOCK))
#define PMF_CLOCK_GET_CLASS(clock) \
  (G_TYPE_INSTANCE_GET_CLASS((clock), PMF_TYPE_CLOCK, PmfClockClass))
#define PMF_CLOCK_CAST(clock) ((PmfClock *)(clock))

/* A wait entry of a clock (a PmfClockEntry), reference counted. */
typedef gpointer PmfClockID;

/* What a wait found. EARLY: the time had already passed when the wait began (the jitter
 * says by how much). UNSCHEDULED: the id was unscheduled. BUSY: the id is already being
 * waited on. BADTIME: the id holds no valid time. ERROR: the clock failed. UNSUPPORTED:
 * the clock cannot wait. */
typedef enum {
  PMF_CLOCK_OK = 0,
  PMF_CLOCK_EARLY = 1,
  PMF_CLOCK_UNSCHEDULED = 2,
  PMF_CLOCK_BUSY = 3,
  PMF_CLOCK_BADTIME = 4,
  PMF_CLOCK_ERROR = 5,
  PMF_CLOCK_UNSUPPORTED = 6
} PmfClockReturn;

#define PMF_TYPE_CLOCK_RETURN (pmf_clock_return_get_type())
GType pmf_clock_return_get_type(void);

typedef enum { PMF_CLOCK_ENTRY_SINGLE = 0, PMF_CLOCK_ENTRY_PERIODIC = 1 } PmfClockEntryType;

#define PMF_TYPE_CLOCK_ENTRY_TYPE (pmf_clock_entry_type_get_type())
GType pmf_clock_entry_type_get_type(void);

/* What a clock can do: object flags, set by the clock's class or its owner. */
typedef enum {
  PMF_CLOCK_FLAG_CAN_DO_SINGLE_SYNC = (PMF_OBJECT_FLAG_LAST << 0),
  PMF_CLOCK_FLAG_CAN_DO_SINGLE_ASYNC = (PMF_OBJECT_FLAG_LAST << 1),
  PMF_CLOCK_FLAG_CAN_DO_PERIODIC_SYNC = (PMF_OBJECT_FLAG_LAST << 2),
  PMF_CLOCK_FLAG_CAN_DO_PERIODIC_ASYNC = (PMF_OBJECT_FLAG_LAST << 3),
  PMF_CLOCK_FLAG_CAN_SET_RESOLUTION = (PMF_OBJECT_FLAG_LAST << 4),
  PMF_CLOCK_FLAG_CAN_SET_MASTER = (PMF_OBJECT_FLAG_LAST << 5),
  /* First flag bit free for subclasses. */
  PMF_CLOCK_FLAG_LAST = (PMF_OBJECT_FLAG_LAST << 8)
} PmfClockFlags;

#define PMF_TYPE_CLOCK_FLAGS (pmf_clock_flags_get_type())
GType pmf_clock_flags_get_type(void);

/* Called when an asynchronous wait's time comes, from the clock's own thread, with the
 * time it was scheduled for; also called at once with PMF_CLOCK_TIME_NONE when the id
 * holds no valid time. The return value is not used. */
typedef gboolean (*PmfClockCallback)(PmfClock *clock, PmfClockTime time, PmfClockID id,
                                     gpointer user_data);

/* The fields of a clock id, for clock implementations. time, status and unscheduled change
 * while the id is waited on and are read and written atomically; everyone else goes through
 * the functions below. */
struct _PmfClockEntry {
  gint refcount;               /* atomic */
  PmfClock *clock;             /* a reference, for the entry's life */
  PmfClockEntryType type;      /* set at creation */
  PmfClockTime time;           /* the next time to wait for; a periodic id advances it */
  PmfClockTime interval;       /* periodic ids: the period */
  PmfClockReturn status;       /* BUSY while waited on or scheduled, then the outcome */
  PmfClockCallback func;       /* asynchronous waits: the callback */
  gpointer user_data;          /* ... its data */
  GDestroyNotify destroy_data; /* ... released with the entry, when set */
  gboolean unscheduled;        /* unscheduled: no wait on the id will happen again */

  /*< private >*/
  gpointer _pmf_reserved[4];
};

#define PMF_CLOCK_ENTRY(entry) ((PmfClockEntry *)(entry))
#define PMF_CLOCK_ENTRY_CLOCK(entry) ((entry)->clock)
#define PMF_CLOCK_ENTRY_TYPE(entry) ((entry)->type)
#define PMF_CLOCK_ENTRY_TIME(entry) ((entry)->time)
#define PMF_CLOCK_ENTRY_INTERVAL(entry) ((entry)->interval)
#define PMF_CLOCK_ENTRY_STATUS(entry) ((entry)->status)

struct _PmfClock {
  PmfObject object;

  /*< private >*/
  PmfClockPrivate *priv;
  gpointer _pmf_reserved[4];
};

/* The slots a clock implementation fills in.
 * change_resolution: asked to use |new_resolution|; returns the resolution it now has.
 * get_resolution: the smallest step of the internal time (1 when the slot is not set).
 * get_internal_time: the internal time, any thread, without the object lock held.
 * wait: blocks until the entry's time, or until it is unscheduled; sets |jitter|
 *   (may be NULL) to the time reached minus the time asked for.
 * wait_async: schedules the entry and returns; the clock calls the entry's function.
 * unschedule: wakes a wait on the entry or takes it out of the schedule.
 * The base class handles bad times, unscheduled and busy ids and periodic advancing
 * before and after calling wait; a clock without wait answers UNSUPPORTED. */
struct _PmfClockClass {
  PmfObjectClass parent_class;

  PmfClockTime (*change_resolution)(PmfClock *clock, PmfClockTime old_resolution,
                                    PmfClockTime new_resolution);
  PmfClockTime (*get_resolution)(PmfClock *clock);
  PmfClockTime (*get_internal_time)(PmfClock *clock);

  PmfClockReturn (*wait)(PmfClock *clock, PmfClockEntry *entry, PmfClockTimeDiff *jitter);
  PmfClockReturn (*wait_async)(PmfClock *clock, PmfClockEntry *entry);
  void (*unschedule)(PmfClock *clock, PmfClockEntry *entry);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_clock_get_type(void);

/* Resolution. pmf_clock_set_resolution asks the class for |resolution| and returns the
 * resolution the clock has afterwards (unchanged when the class cannot change it). */
PmfClockTime pmf_clock_set_resolution(PmfClock *clock, PmfClockTime resolution);
PmfClockTime pmf_clock_get_resolution(PmfClock *clock);

/* The current external time (never less than a time returned before), and the internal
 * time it comes from. */
PmfClockTime pmf_clock_get_time(PmfClock *clock);
PmfClockTime pmf_clock_get_internal_time(PmfClock *clock);

/* Calibration. |rate_num| may be 0 (a stopped clock), |rate_denom| must not; neither may
 * be PMF_CLOCK_TIME_NONE. Any out pointer of get_calibration may be NULL. */
void pmf_clock_set_calibration(PmfClock *clock, PmfClockTime internal, PmfClockTime external,
                               PmfClockTime rate_num, PmfClockTime rate_denom);
void pmf_clock_get_calibration(PmfClock *clock, PmfClockTime *internal, PmfClockTime *external,
                               PmfClockTime *rate_num, PmfClockTime *rate_denom);

/* Converts an internal time to the external time and back with the current calibration.
 * Call with the object lock held. Times before the calibration point are extrapolated
 * backwards and clamped at 0. Unadjusting on a stopped clock (rate 0) gives the internal
 * calibration time for external times up to the external one, and PMF_CLOCK_TIME_NONE
 * (never) for later ones. */
PmfClockTime pmf_clock_adjust_unlocked(PmfClock *clock, PmfClockTime internal);
PmfClockTime pmf_clock_unadjust_unlocked(PmfClock *clock, PmfClockTime external);

/* Slaves |clock| to |master| (a reference is taken), or frees it from its master when
 * |master| is NULL. FALSE when the clock cannot be slaved (no PMF_CLOCK_FLAG_CAN_SET_MASTER)
 * or |master| is the clock itself. Sampling restarts with an empty window. */
gboolean pmf_clock_set_master(PmfClock *clock, PmfClock *master);
/* The master (transfer full), or NULL. */
PmfClock *pmf_clock_get_master(PmfClock *clock);

/* Records that the clock's internal time |slave| was seen together with the master time
 * |master| and, once the window holds "window-threshold" samples, recalibrates the clock by
 * linear regression and stores the fit's coefficient of determination in |r_squared| (may
 * be NULL). FALSE when no calibration was made (too few samples, or samples that give no
 * line with a rate of 0 or more). */
gboolean pmf_clock_add_observation(PmfClock *clock, PmfClockTime slave, PmfClockTime master,
                                   gdouble *r_squared);

/* Clock ids (transfer full). A periodic id waits for |start_time|, then each |interval|
 * later; |interval| must be more than 0. */
PmfClockID pmf_clock_new_single_shot_id(PmfClock *clock, PmfClockTime time);
PmfClockID pmf_clock_new_periodic_id(PmfClock *clock, PmfClockTime start_time,
                                     PmfClockTime interval);

PmfClockID pmf_clock_id_ref(PmfClockID id);
void pmf_clock_id_unref(PmfClockID id);

/* Orders ids by their time (for sorted lists): negative, 0 or positive. */
gint pmf_clock_id_compare_func(gconstpointer id1, gconstpointer id2);

/* The time the id waits for next. */
PmfClockTime pmf_clock_id_get_time(PmfClockID id);

/* Blocks until the id's time (OK), or returns EARLY when that time had already passed,
 * UNSCHEDULED when the id is or gets unscheduled, BUSY when it is already waited on,
 * BADTIME when its time is not valid, UNSUPPORTED when the clock cannot wait. |jitter| (may
 * be NULL) receives the clock's time at the end of the wait minus the id's time. A periodic
 * id advances by its interval after each wait. */
PmfClockReturn pmf_clock_id_wait(PmfClockID id, PmfClockTimeDiff *jitter);

/* Schedules a call of |func| for the id's time (each period for a periodic id) and returns
 * at once: OK, or UNSCHEDULED, BUSY, BADTIME (after calling |func| with
 * PMF_CLOCK_TIME_NONE), UNSUPPORTED as above. The _full form releases |user_data| with
 * |destroy_data| when the id is released or waited on asynchronously again, or at once
 * when nothing was scheduled. */
PmfClockReturn pmf_clock_id_wait_async(PmfClockID id, PmfClockCallback func, gpointer user_data);
PmfClockReturn pmf_clock_id_wait_async_full(PmfClockID id, PmfClockCallback func,
                                            gpointer user_data, GDestroyNotify destroy_data);

/* Cancels the id: a blocked wait returns UNSCHEDULED, a scheduled callback is not called
 * any more (one already running finishes), and later waits on the id return UNSCHEDULED. */
void pmf_clock_id_unschedule(PmfClockID id);

G_END_DECLS
