/* PmfVideoAnalyse ("videoanalyse"): measures the mean brightness and the brightness variance
 * of the luma of every I420 or YV12 frame and posts them, with the frame's times, as the
 * element message "PmfVideoAnalyse". Frames pass unchanged. Streaming thread; "message" from
 * any thread under the object lock. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>

G_BEGIN_DECLS

#define PMF_TYPE_VIDEO_ANALYSE (pmf_video_analyse_get_type())
#define PMF_VIDEO_ANALYSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_ANALYSE, PmfVideoAnalyse))
#define PMF_IS_VIDEO_ANALYSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_ANALYSE))

typedef struct _PmfVideoAnalyse PmfVideoAnalyse;
typedef struct _PmfVideoAnalyseClass PmfVideoAnalyseClass;

struct _PmfVideoAnalyse {
  PmfVideoFilter videofilter;

  /*< private >*/
  gint width PMF_GUARDED_BY(pmf::object_lock(this));
  gint height PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean message PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble brightness PMF_GUARDED_BY(pmf::object_lock(this));     /* of the last frame */
  gdouble brightness_var PMF_GUARDED_BY(pmf::object_lock(this)); /* of the last frame */
  guint64 interval PMF_GUARDED_BY(pmf::object_lock(this));       /* not used */
};

struct _PmfVideoAnalyseClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_video_analyse_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_video_analyse_debug);

G_END_DECLS

namespace pmf::videosignal {

struct Brightness {
  double mean;      // mean luma / 255
  double variance;  // mean squared deviation from the integer mean / 65025
};

// Over a luma plane of |width| x |height| with rows of width rounded up to a multiple of 4.
Brightness analyse_luma(const guint8 *luma, int width, int height);

}  // namespace pmf::videosignal
