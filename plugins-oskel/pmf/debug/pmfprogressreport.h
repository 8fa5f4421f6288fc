/* PmfProgressReport ("progressreport"): passes data through and, every "update-freq" seconds
 * of wall-clock time while buffers flow and once at the end of the stream, asks upstream for
 * the position and duration of the stream and posts what it learnt as an element message
 * "progress": "total" and "current" (64-bit, in the unit of "format"), "percent" (int) and
 * "format" ("seconds", "bytes", "percent", "buffers" or "units"). At the end of the stream the
 * position is the duration. Unless "silent", the report is also printed to standard output.
 * Streaming thread, apart from the properties (any thread, object lock). */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

#define PMF_TYPE_PROGRESS_REPORT (pmf_progress_report_get_type())
#define PMF_PROGRESS_REPORT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PROGRESS_REPORT, PmfProgressReport))
#define PMF_IS_PROGRESS_REPORT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PROGRESS_REPORT))

typedef struct _PmfProgressReport PmfProgressReport;
typedef struct _PmfProgressReportClass PmfProgressReportClass;

struct _PmfProgressReport {
  PmfBaseTransform basetransform;

  /*< private >*/
  /* Monotonic times in microseconds: set by start, then streaming thread. */
  gint64 start_time;
  gint64 last_report;

  /* Properties, under the object lock: */
  gint update_freq; /* seconds */
  gboolean silent;
};

struct _PmfProgressReportClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_progress_report_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_progress_report_debug);

G_END_DECLS
