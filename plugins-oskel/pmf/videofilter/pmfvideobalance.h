/* PmfVideoBalance ("videobalance"): brightness, contrast, hue and saturation of video, worked
 * on Y, U and V of YUV formats and through BT.601 on RGB formats (videobalance_process.h); alpha
 * passes unchanged. At the defaults the frames pass untouched. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_VIDEO_BALANCE (pmf_video_balance_get_type())
#define PMF_VIDEO_BALANCE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_BALANCE, PmfVideoBalance))
#define PMF_IS_VIDEO_BALANCE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_BALANCE))

typedef struct _PmfVideoBalance PmfVideoBalance;
typedef struct _PmfVideoBalanceClass PmfVideoBalanceClass;

struct _PmfVideoBalance {
  PmfVideoFilter videofilter;

  /*< private >*/
  /* "brightness", "contrast", "hue", "saturation". */
  gdouble brightness PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble contrast PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble hue PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble saturation PMF_GUARDED_BY(pmf::object_lock(this));

  /* The negotiated frames: streaming thread. */
  PmfVideoFormat format;
  gint width, height;
};

struct _PmfVideoBalanceClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_video_balance_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_video_balance_debug);

G_END_DECLS
