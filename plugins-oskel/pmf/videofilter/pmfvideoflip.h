/* PmfVideoFlip ("videoflip"): flips and turns video by "method" (videoflip_process.h); the
 * quarter turns swap the width and height of the caps. A change of method that would change the
 * picture's size takes effect with the next caps; until then the negotiated method stays. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_VIDEO_FLIP (pmf_video_flip_get_type())
#define PMF_VIDEO_FLIP(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_FLIP, PmfVideoFlip))
#define PMF_IS_VIDEO_FLIP(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_FLIP))

/* The values of "method". */
typedef enum {
  PMF_VIDEO_FLIP_METHOD_IDENTITY,
  PMF_VIDEO_FLIP_METHOD_90R,
  PMF_VIDEO_FLIP_METHOD_180,
  PMF_VIDEO_FLIP_METHOD_90L,
  PMF_VIDEO_FLIP_METHOD_HORIZ,
  PMF_VIDEO_FLIP_METHOD_VERT,
  PMF_VIDEO_FLIP_METHOD_TRANS,
  PMF_VIDEO_FLIP_METHOD_OTHER
} PmfVideoFlipMethod;

#define PMF_TYPE_VIDEO_FLIP_METHOD (pmf_video_flip_method_get_type())
GType pmf_video_flip_method_get_type(void);

typedef struct _PmfVideoFlip PmfVideoFlip;
typedef struct _PmfVideoFlipClass PmfVideoFlipClass;

struct _PmfVideoFlip {
  PmfVideoFilter videofilter;

  /*< private >*/
  PmfVideoFlipMethod method PMF_GUARDED_BY(pmf::object_lock(this)); /* "method" */

  /* The negotiated frames and the method the caps were made for: streaming thread. */
  PmfVideoFormat format;
  gint in_width, in_height, out_width, out_height;
  PmfVideoFlipMethod negotiated_method;
};

struct _PmfVideoFlipClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_video_flip_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_video_flip_debug);

G_END_DECLS
