/* PmfVideoRate: makes a perfect stream of the frame rate downstream asks for: output frame n of
 * a segment, at the segment's start + n / rate, is the input frame nearest to that time (the
 * earlier of two as near), so frames are duplicated or dropped as the rates differ. Read-only
 * counters "in", "out", "duplicate" and "drop" tell what it did. Factory name "videorate". */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

typedef struct _PmfVideoRate PmfVideoRate;
typedef struct _PmfVideoRateClass PmfVideoRateClass;
typedef struct _PmfVideoRatePrivate PmfVideoRatePrivate;

#define PMF_TYPE_VIDEO_RATE (pmf_video_rate_get_type())
#define PMF_VIDEO_RATE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_RATE, PmfVideoRate))

struct _PmfVideoRate {
  PmfBaseTransform element;

  /*< private >*/
  PmfVideoRatePrivate *priv;
};

struct _PmfVideoRateClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_video_rate_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_video_rate_debug);

G_END_DECLS
