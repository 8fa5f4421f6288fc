/* PmfVideoMaxRate ("videomaxrate"): lowers the frame rate of a stream to the rate downstream
 * asks for by dropping frames, keeping the others untouched. A frame is dropped when it comes
 * sooner than one output interval after the last kept frame while the running average of the
 * kept intervals is still below that interval. Streaming thread; "average-period" from any
 * thread under the object lock. */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

#define PMF_TYPE_VIDEO_MAX_RATE (pmf_video_max_rate_get_type())
#define PMF_VIDEO_MAX_RATE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_MAX_RATE, PmfVideoMaxRate))
#define PMF_IS_VIDEO_MAX_RATE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_MAX_RATE))

typedef struct _PmfVideoMaxRate PmfVideoMaxRate;
typedef struct _PmfVideoMaxRateClass PmfVideoMaxRateClass;

struct _PmfVideoMaxRate {
  PmfBaseTransform parent;

  /*< private >*/
  gint64 wanted_diff; /* streaming thread: one output interval, 0 for no limiting */
  guint64 average_period PMF_GUARDED_BY(pmf::object_lock(this)); /* "average-period" */
  PmfClockTime last_ts; /* streaming thread: the last kept frame, or none */
  gint64 average;       /* streaming thread: average kept interval, 0 when not started */
};

struct _PmfVideoMaxRateClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_video_max_rate_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_video_max_rate_debug);

G_END_DECLS
