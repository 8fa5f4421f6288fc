/* PmfDfbVideoSink: shows raw video on a DirectFB surface: the application's, given as
 * "surface" (an IDirectFBSurface), or else the primary layer's, taken exclusively. Frames come
 * in the surface's pixel format, are stretched over the whole surface and flipped onto it.
 * Factory name "dfbvideosink". */
#pragma once

#include <pmf/video/pmfvideosink.h>

G_BEGIN_DECLS

typedef struct _PmfDfbVideoSink PmfDfbVideoSink;
typedef struct _PmfDfbVideoSinkClass PmfDfbVideoSinkClass;
typedef struct _PmfDfbVideoSinkPrivate PmfDfbVideoSinkPrivate;

#define PMF_TYPE_DFB_VIDEO_SINK (pmf_dfb_video_sink_get_type())
#define PMF_DFB_VIDEO_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DFB_VIDEO_SINK, PmfDfbVideoSink))

struct _PmfDfbVideoSink {
  PmfVideoSink element;

  /*< private >*/
  PmfDfbVideoSinkPrivate *priv;
};

struct _PmfDfbVideoSinkClass {
  PmfVideoSinkClass parent_class;
};

GType pmf_dfb_video_sink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_dfb_video_sink_debug);

G_END_DECLS
