/* PmfInterVideoSrc ("intervideosrc"): a live source that sends, at the pace of the clock and
 * at the surface's frame rate, the latest frame left on the inter surface, repeating it until
 * a new one comes; black frames before any has come. Its caps follow the surface's format,
 * rate and size (I420, 320x240 at 30/1 until a frame has come). Streaming thread. */
#pragma once

#include <pmf/base/pmfpushsrc.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_INTER_VIDEO_SRC (pmf_inter_video_src_get_type())
#define PMF_INTER_VIDEO_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_INTER_VIDEO_SRC, PmfInterVideoSrc))

typedef struct _PmfInterVideoSrc PmfInterVideoSrc;
typedef struct _PmfInterVideoSrcClass PmfInterVideoSrcClass;

struct _PmfInterVideoSrc {
  PmfPushSrc parent;

  /*< private >*/
  /* Streaming thread: the video sent, the time at which it started and the frames sent
   * since, and all frames sent. */
  PmfVideoFormat format;
  gint width;
  gint height;
  gint fps_n;
  gint fps_d;
  PmfClockTime time_base;
  guint64 frames_at_rate;
  guint64 n_frames;
};

struct _PmfInterVideoSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_inter_video_src_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_inter_video_src_debug);

G_END_DECLS
