/* PmfInterVideoSink ("intervideosink"): a sink that hands every frame it renders, with its
 * format, rate and size, to the inter surface, where it replaces the frame before. A base
 * sink, so "sync" renders each frame at its time. Streaming thread. */
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_INTER_VIDEO_SINK (pmf_inter_video_sink_get_type())
#define PMF_INTER_VIDEO_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_INTER_VIDEO_SINK, PmfInterVideoSink))

typedef struct _PmfInterVideoSink PmfInterVideoSink;
typedef struct _PmfInterVideoSinkClass PmfInterVideoSinkClass;

struct _PmfInterVideoSink {
  PmfBaseSink parent;

  /*< private >*/
  /* Streaming thread: the negotiated video. */
  PmfVideoFormat format;
  gint width;
  gint height;
  gint fps_n;
  gint fps_d;
};

struct _PmfInterVideoSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_inter_video_sink_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_inter_video_sink_debug);

G_END_DECLS
