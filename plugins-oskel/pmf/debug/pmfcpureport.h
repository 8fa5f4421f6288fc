/* PmfCpuReport ("cpureport"): passes buffers through untouched and posts, for every buffer, an
 * element message "cpu-report" with the processor time and the wall-clock time spent since the
 * previous buffer (or since the element started). Streaming thread, apart from start and stop,
 * which run in the state change. */
#pragma once

#include <pmf/base/pmfbasetransform.h>

#include <time.h>

G_BEGIN_DECLS

#define PMF_TYPE_CPU_REPORT (pmf_cpu_report_get_type())
#define PMF_CPU_REPORT(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CPU_REPORT, PmfCpuReport))
#define PMF_IS_CPU_REPORT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CPU_REPORT))

typedef struct _PmfCpuReport PmfCpuReport;
typedef struct _PmfCpuReportClass PmfCpuReportClass;

struct _PmfCpuReport {
  PmfBaseTransform basetransform;

  /*< private >*/
  /* Wall-clock times in microseconds since the epoch (g_get_real_time), the seconds and
   * microseconds of the time value in one number. Set by start, then streaming thread. */
  gint64 start_time;
  gint64 last_time;
  clock_t last_cpu_time; /* processor clock ticks (clock()); as the times above */
};

struct _PmfCpuReportClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_cpu_report_get_type(void);

G_END_DECLS
