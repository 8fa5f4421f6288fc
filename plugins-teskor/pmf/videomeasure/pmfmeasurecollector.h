/* PmfMeasureCollector ("measurecollector"): a pass-through filter placed behind a measuring
 * element. It records every measured event it sees, by frame number; at end of stream it
 * posts the overall result as the element message "PmfMeasureCollector" and, with the flag
 * WRITE_CSV, writes every recorded measurement to the file "filename" as CSV.
 *
 * Everything runs in the streaming thread that carries the events. */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MEASURE_COLLECTOR (pmf_measure_collector_get_type())
#define PMF_MEASURE_COLLECTOR(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MEASURE_COLLECTOR, PmfMeasureCollector))
#define PMF_IS_MEASURE_COLLECTOR(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MEASURE_COLLECTOR))

typedef enum {
  PMF_MEASURE_COLLECTOR_0 = 0,
  PMF_MEASURE_COLLECTOR_WRITE_CSV = 0x1,
  PMF_MEASURE_COLLECTOR_EMIT_MESSAGE = 0x2,
  PMF_MEASURE_COLLECTOR_ALL = 0x3
} PmfMeasureCollectorFlags;

typedef struct _PmfMeasureCollector PmfMeasureCollector;
typedef struct _PmfMeasureCollectorClass PmfMeasureCollectorClass;
typedef struct _PmfMeasureCollectorPrivate PmfMeasureCollectorPrivate;

struct _PmfMeasureCollector {
  PmfBaseTransform parent;

  /*< private >*/
  guint64 flags;      /* "flags"; object lock, read at end of stream */
  gchar *filename;    /* "filename"; object lock, read at end of stream */
  GValue *result;     /* the overall result (a float), NULL before the first end of stream;
                       * streaming thread */
  guint64 nextoffset; /* frame number of the next event that carries none; streaming thread */
  gchar *metric;      /* the metric of the first recorded event; streaming thread */
  gboolean inited;
  PmfMeasureCollectorPrivate *priv; /* the recorded measurements; streaming thread */
};

struct _PmfMeasureCollectorClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_measure_collector_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_measure_collector_debug);

G_END_DECLS
