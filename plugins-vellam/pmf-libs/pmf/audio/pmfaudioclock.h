/* PmfAudioClock: a clock whose time is the time of the samples an audio device played or
 * recorded.
 *
 * The owner gives a function that says how much time the device has done; the clock adds an
 * offset to it and never goes backwards: while the function has no time (it returns
 * PMF_CLOCK_TIME_NONE) or returns less than before, the clock stays where it was. When the
 * device starts counting from 0 again (a new format), pmf_audio_clock_reset makes the clock
 * go on from where it stood. Waits on the clock end when its time reaches theirs, as on any
 * system clock.
 *
 * Threads: every function may be called from any thread; the function given is called from
 * any thread that reads the clock. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfAudioClock PmfAudioClock;
typedef struct _PmfAudioClockClass PmfAudioClockClass;
typedef struct _PmfAudioClockPrivate PmfAudioClockPrivate;

#define PMF_TYPE_AUDIO_CLOCK (pmf_audio_clock_get_type())
#define PMF_AUDIO_CLOCK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_CLOCK, PmfAudioClock))
#define PMF_IS_AUDIO_CLOCK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUDIO_CLOCK))
#define PMF_AUDIO_CLOCK_CAST(obj) ((PmfAudioClock *)(obj))

/* The time the device has done, or PMF_CLOCK_TIME_NONE when it cannot tell. */
typedef PmfClockTime (*PmfAudioClockGetTimeFunc)(PmfClock *clock, gpointer user_data);

struct _PmfAudioClock {
  PmfSystemClock clock;

  /*< private >*/
  PmfAudioClockPrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfAudioClockClass {
  PmfSystemClockClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_audio_clock_get_type(void);

/* A new clock named |name| reading |func| (transfer full; not floating). */
PmfClock *pmf_audio_clock_new(const gchar *name, PmfAudioClockGetTimeFunc func, gpointer user_data);

/* The device will count from |time| again: the clock goes on from its last time. */
void pmf_audio_clock_reset(PmfAudioClock *clock, PmfClockTime time);

/* The clock's internal time now: the function's time plus the offset, never less than
 * before. */
PmfClockTime pmf_audio_clock_get_time(PmfClock *clock);

/* A time of the function turned into the clock's internal time (the offset added). */
PmfClockTime pmf_audio_clock_adjust(PmfClock *clock, PmfClockTime time);

/* The owner goes away: the clock no longer calls the function and stays at its last time. */
void pmf_audio_clock_invalidate(PmfClock *clock);

G_END_DECLS
