/* Clock times: unsigned 64-bit nanosecond counts, signed differences, unit constants,
 * conversions to and from struct timeval / struct timespec, and the printing form
 * "H:MM:SS.NNNNNNNNN". */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* A time in nanoseconds; all ones means "no time". */
typedef guint64 PmfClockTime;
/* The signed difference between two clock times, in nanoseconds. */
typedef gint64 PmfClockTimeDiff;

#define PMF_CLOCK_TIME_NONE ((PmfClockTime)-1)
#define PMF_CLOCK_TIME_IS_VALID(time) (((PmfClockTime)(time)) != PMF_CLOCK_TIME_NONE)

#define PMF_SECOND ((PmfClockTimeDiff)(G_USEC_PER_SEC * G_GINT64_CONSTANT(1000)))
#define PMF_MSECOND ((PmfClockTimeDiff)(PMF_SECOND / G_GINT64_CONSTANT(1000)))
#define PMF_USECOND ((PmfClockTimeDiff)(PMF_SECOND / G_GINT64_CONSTANT(1000000)))
#define PMF_NSECOND ((PmfClockTimeDiff)(PMF_SECOND / G_GINT64_CONSTANT(1000000000)))

/* Whole seconds, milliseconds and microseconds of a clock time (rounded down). */
#define PMF_TIME_AS_SECONDS(time) ((time) / PMF_SECOND)
#define PMF_TIME_AS_MSECONDS(time) ((time) / G_GINT64_CONSTANT(1000000))
#define PMF_TIME_AS_USECONDS(time) ((time) / G_GINT64_CONSTANT(1000))

/* The signed difference s2 - s1. */
#define PMF_CLOCK_DIFF(s1, s2) ((PmfClockTimeDiff)((s2) - (s1)))

/* Conversions with anything that has tv_sec/tv_usec (struct timeval, GTimeVal) or
 * tv_sec/tv_nsec (struct timespec) members. */
#define PMF_TIMEVAL_TO_TIME(tv) \
  ((PmfClockTime)((tv).tv_sec * PMF_SECOND + (tv).tv_usec * PMF_USECOND))
#define PMF_TIME_TO_TIMEVAL(t, tv)                                                                 \
  G_STMT_START {                                                                                   \
    (tv).tv_sec = ((PmfClockTime)(t)) / PMF_SECOND;                                                \
    (tv).tv_usec = (((PmfClockTime)(t)) - ((PmfClockTime)(tv).tv_sec) * PMF_SECOND) / PMF_USECOND; \
  }                                                                                                \
  G_STMT_END
#define PMF_TIMESPEC_TO_TIME(ts) \
  ((PmfClockTime)((ts).tv_sec * PMF_SECOND + (ts).tv_nsec * PMF_NSECOND))
#define PMF_TIME_TO_TIMESPEC(t, ts)                                                \
  G_STMT_START {                                                                   \
    (ts).tv_sec = ((PmfClockTime)(t)) / PMF_SECOND;                                \
    (ts).tv_nsec = ((PmfClockTime)(t)) - ((PmfClockTime)(ts).tv_sec) * PMF_SECOND; \
  }                                                                                \
  G_STMT_END

/* Prints a clock time as hours:minutes:seconds.nanoseconds, "99:99:99.999999999" for none:
 *   g_print ("at %" PMF_TIME_FORMAT "\n", PMF_TIME_ARGS (ts)); */
#define PMF_TIME_FORMAT "u:%02u:%02u.%09u"
#define PMF_TIME_ARGS(t)                                                                          \
  PMF_CLOCK_TIME_IS_VALID(t) ? (guint)(((PmfClockTime)(t)) / (PMF_SECOND * 60 * 60)) : 99u,       \
      PMF_CLOCK_TIME_IS_VALID(t) ? (guint)((((PmfClockTime)(t)) / (PMF_SECOND * 60)) % 60) : 99u, \
      PMF_CLOCK_TIME_IS_VALID(t) ? (guint)((((PmfClockTime)(t)) / PMF_SECOND) % 60) : 99u,        \
      PMF_CLOCK_TIME_IS_VALID(t) ? (guint)(((PmfClockTime)(t)) % PMF_SECOND) : 999999999u

G_END_DECLS
