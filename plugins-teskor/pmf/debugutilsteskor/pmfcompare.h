/* PmfCompare ("compare"): compares each buffer arriving on "sink" with the buffer arriving at
 * the same time on "check" and passes the "sink" buffer on. A pair that differs gives an
 * element message "delta" with "content" (the measure below, 0 when the data agree) and
 * "meta" (which of the aspects chosen in "meta" differ: the buffer "flags", the "timestamps"
 * (timestamp, duration, offsets), the "caps"). The data is measured by "method": "memcmp"
 * counts the bytes that differ (a difference in size counts each missing byte) and differs
 * above 0; "max" takes the largest difference of two bytes and differs above "threshold" (or
 * when the sizes differ). Once "check" ends, "sink" buffers pass unchecked; the stream ends
 * with "sink". The buffers meet in the collect pads' collected function (the streaming
 * thread of whichever pad completes the pair); the properties are under the object lock. */
#pragma once

#include <pmf/base/pmfcollectpads.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_COMPARE (pmf_compare_get_type())
#define PMF_COMPARE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_COMPARE, PmfCompare))
#define PMF_IS_COMPARE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_COMPARE))

typedef struct _PmfCompare PmfCompare;
typedef struct _PmfCompareClass PmfCompareClass;

/* "method". */
typedef enum {
  PMF_COMPARE_METHOD_MEMCMP,
  PMF_COMPARE_METHOD_MAX,
} PmfCompareMethod;

struct _PmfCompare {
  PmfElement element;

  /*< private >*/
  PmfPad *srcpad;   /* set at instance set-up, constant after */
  PmfPad *sinkpad;  /* set at instance set-up, constant after */
  PmfPad *checkpad; /* set at instance set-up, constant after */
  PmfCollectPads *collect;
  PmfCollectData *sink_data;         /* the collect pads' record of "sink" */
  PmfCollectData *check_data;        /* the collect pads' record of "check" */
  PmfPadEventFunction collect_event; /* the collect pads' event function of "sink" */

  /* Under the collect pads' stream lock: */
  gboolean need_segment; /* a new segment of "sink" is still to be sent */

  /* Properties: */
  guint meta
      PMF_GUARDED_BY(pmf::object_lock(this)); /* PmfBufferCopyFlags: flags, timestamps, caps */
  PmfCompareMethod method PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble threshold PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfCompareClass {
  PmfElementClass parent_class;
};

GType pmf_compare_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_compare_debug);

G_END_DECLS
