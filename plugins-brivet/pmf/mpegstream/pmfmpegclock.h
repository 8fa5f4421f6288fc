/* PmfMPEGClock: a system clock whose time comes from a callback. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MPEG_CLOCK (pmf_mpeg_clock_get_type())
#define PMF_MPEG_CLOCK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEG_CLOCK, PmfMPEGClock))

typedef struct _PmfMPEGClock PmfMPEGClock;
typedef struct _PmfMPEGClockClass PmfMPEGClockClass;

typedef PmfClockTime (*PmfMPEGClockGetTimeFunc)(PmfClock *clock, gpointer user_data);

struct _PmfMPEGClock {
  PmfSystemClock clock;

  PmfMPEGClockGetTimeFunc func;
  gpointer user_data;
};

struct _PmfMPEGClockClass {
  PmfSystemClockClass parent_class;
};

GType pmf_mpeg_clock_get_type(void);

/* A clock whose internal time is |func|(clock, |user_data|); |name| is not used. */
PmfClock *pmf_mpeg_clock_new(const gchar *name, PmfMPEGClockGetTimeFunc func, gpointer user_data);

G_END_DECLS
