/* The videomeasure module's shared piece: the measured event, a custom downstream event named
 * "application/x-videomeasure" that carries one frame's measurement from a measuring element
 * ("ssim") to a "measurecollector" further downstream. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* A new custom downstream event (transfer full) whose structure holds "event"
 * ("frame-measured"), "offset" (|framenumber|), "timestamp", "metric" and copies of |mean|,
 * |lowest| and |highest|, in this order. */
PmfEvent *pmf_event_new_measured(guint64 framenumber, PmfClockTime timestamp, const gchar *metric,
                                 const GValue *mean, const GValue *lowest, const GValue *highest);

G_END_DECLS
