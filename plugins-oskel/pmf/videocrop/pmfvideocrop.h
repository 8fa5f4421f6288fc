/* PmfVideoCrop: cuts "top", "bottom", "left" and "right" pixels off the edges of raw video of
 * any laid-out format; subsampled components are cut at the offset divided by their
 * subsampling, rounded down. An edge changed while video flows resizes the output from the
 * next frame on; a crop that leaves no pixel fails negotiation with an error that says so.
 * Factory name "videocrop". */
#pragma once

#include <pmf/video/pmfvideofilter.h>

G_BEGIN_DECLS

typedef struct _PmfVideoCrop PmfVideoCrop;
typedef struct _PmfVideoCropClass PmfVideoCropClass;
typedef struct _PmfVideoCropPrivate PmfVideoCropPrivate;

#define PMF_TYPE_VIDEO_CROP (pmf_video_crop_get_type())
#define PMF_VIDEO_CROP(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_CROP, PmfVideoCrop))

struct _PmfVideoCrop {
  PmfVideoFilter element;

  /*< private >*/
  PmfVideoCropPrivate *priv;
};

struct _PmfVideoCropClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_video_crop_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_video_crop_debug);

G_END_DECLS
