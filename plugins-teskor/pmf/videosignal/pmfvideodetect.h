/* PmfVideoDetect ("videodetect"): looks for the marker row of videomark in every frame and
 * posts the element message "PmfVideoDetect" with the decoded number for each frame that
 * carries it, and one more when the row disappears. Frames pass unchanged. Streaming thread;
 * properties from any thread under the object lock. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

#include "plugins-teskor/pmf/videosignal/videosignal_pattern.h"

G_BEGIN_DECLS

#define PMF_TYPE_VIDEO_DETECT (pmf_video_detect_get_type())
#define PMF_VIDEO_DETECT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_DETECT, PmfVideoDetect))
#define PMF_IS_VIDEO_DETECT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_DETECT))

typedef struct _PmfVideoDetect PmfVideoDetect;
typedef struct _PmfVideoDetectClass PmfVideoDetectClass;

struct _PmfVideoDetect {
  PmfVideoFilter videofilter;

  /*< private >*/
  pmf::videosignal::PatternGeometry geometry PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean message PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble pattern_center PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble pattern_sensitivity PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean in_pattern; /* streaming thread */
};

struct _PmfVideoDetectClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_video_detect_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_video_detect_debug);

G_END_DECLS
