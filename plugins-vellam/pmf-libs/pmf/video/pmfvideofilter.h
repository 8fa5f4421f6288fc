/* PmfVideoFilter: base class of filters of raw video.
 *
 * A PmfBaseTransform whose unit is one frame: the unit size of caps is the size of one frame
 * of their format, width and height, and caps that describe no raw-video frame have none.
 * Quality of service is on from the start, so late frames are dropped before the subclass
 * works on them. The type is abstract; subclasses give the pad templates and the transform
 * functions. */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

typedef struct _PmfVideoFilter PmfVideoFilter;
typedef struct _PmfVideoFilterClass PmfVideoFilterClass;

#define PMF_TYPE_VIDEO_FILTER (pmf_video_filter_get_type())
#define PMF_VIDEO_FILTER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_FILTER, PmfVideoFilter))
#define PMF_VIDEO_FILTER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_VIDEO_FILTER, PmfVideoFilterClass))
#define PMF_VIDEO_FILTER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_VIDEO_FILTER, PmfVideoFilterClass))
#define PMF_IS_VIDEO_FILTER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_FILTER))
#define PMF_IS_VIDEO_FILTER_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_VIDEO_FILTER))
#define PMF_VIDEO_FILTER_CAST(obj) ((PmfVideoFilter *)(obj))

struct _PmfVideoFilter {
  PmfBaseTransform element;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfVideoFilterClass {
  PmfBaseTransformClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_video_filter_get_type(void);

G_END_DECLS
