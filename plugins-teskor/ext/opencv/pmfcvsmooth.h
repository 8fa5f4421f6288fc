/* PmfCvSmooth ("cvsmooth"): smooths 24-bit RGB or 8-bit grey frames by box blur, Gaussian,
 * median or bilateral filtering; blur and Gaussian work in place, median and bilateral copy.
 *
 * Threads: the properties are plain fields written by the application thread and read by the
 * streaming thread when a frame is worked on. */
#pragma once

#include "plugins-teskor/ext/opencv/pmfopencvvideofilter.h"

typedef struct _PmfCvSmooth PmfCvSmooth;
typedef struct _PmfCvSmoothClass PmfCvSmoothClass;

#define PMF_TYPE_CV_SMOOTH (pmf_cv_smooth_get_type())
#define PMF_CV_SMOOTH(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CV_SMOOTH, PmfCvSmooth))

struct _PmfCvSmooth {
  PmfOpencvVideoFilter element;

  /*< private >*/
  gint type;  // 1 blur, 2 Gaussian, 3 median, 4 bilateral
  gint param1, param2;
  gdouble param3, param4;
};

struct _PmfCvSmoothClass {
  PmfOpencvVideoFilterClass parent_class;
};

GType pmf_cv_smooth_get_type(void);
gboolean pmf_cv_smooth_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_cv_smooth_debug);
