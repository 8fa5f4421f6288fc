/* PmfVideoScale: scales raw video to the size downstream asks for ("method": nearest
 * neighbour, bilinear or four-tap), keeping the format; the size it picks keeps the display
 * aspect ratio, and with "add-borders" a size that does not keep it letterboxes the picture
 * with black. Equal caps on both sides pass buffers through. Factory name "videoscale". */
#pragma once

#include <pmf/video/pmfvideofilter.h>

G_BEGIN_DECLS

typedef struct _PmfVideoScale PmfVideoScale;
typedef struct _PmfVideoScaleClass PmfVideoScaleClass;
typedef struct _PmfVideoScalePrivate PmfVideoScalePrivate;

#define PMF_TYPE_VIDEO_SCALE (pmf_video_scale_get_type())
#define PMF_VIDEO_SCALE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_SCALE, PmfVideoScale))

typedef enum {
  PMF_VIDEO_SCALE_NEAREST,
  PMF_VIDEO_SCALE_BILINEAR,
  PMF_VIDEO_SCALE_4TAP
} PmfVideoScaleMethod;

#define PMF_TYPE_VIDEO_SCALE_METHOD (pmf_video_scale_method_get_type())
GType pmf_video_scale_method_get_type(void);

struct _PmfVideoScale {
  PmfVideoFilter element;

  /*< private >*/
  PmfVideoScalePrivate *priv;
};

struct _PmfVideoScaleClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_video_scale_get_type(void);

G_END_DECLS
