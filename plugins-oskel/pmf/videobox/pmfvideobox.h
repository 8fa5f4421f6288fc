/* PmfVideoBox: frames I420 or AYUV video in a black border or crops it: "top", "bottom",
 * "left" and "right" give the pixels added on each edge (negative values crop); an edge changed
 * while video flows resizes the output from the next frame on. Factory name "videobox". */
#pragma once

#include <pmf/video/pmfvideofilter.h>

G_BEGIN_DECLS

typedef struct _PmfVideoBox PmfVideoBox;
typedef struct _PmfVideoBoxClass PmfVideoBoxClass;
typedef struct _PmfVideoBoxPrivate PmfVideoBoxPrivate;

#define PMF_TYPE_VIDEO_BOX (pmf_video_box_get_type())
#define PMF_VIDEO_BOX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_BOX, PmfVideoBox))

struct _PmfVideoBox {
  PmfVideoFilter element;

  /*< private >*/
  PmfVideoBoxPrivate *priv;
};

struct _PmfVideoBoxClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_video_box_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_video_box_debug);

G_END_DECLS
