/* PmfCvLaplace ("cvlaplace"): the Laplacian of 8-bit grey frames as 16-bit little-endian grey
 * (negative values saturate to 0). Properties: plain fields read by the streaming thread. */
#pragma once

#include "plugins-teskor/ext/opencv/pmfopencvvideofilter.h"

typedef struct _PmfCvLaplace PmfCvLaplace;
typedef struct _PmfCvLaplaceClass PmfCvLaplaceClass;

#define PMF_TYPE_CV_LAPLACE (pmf_cv_laplace_get_type())
#define PMF_CV_LAPLACE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CV_LAPLACE, PmfCvLaplace))

struct _PmfCvLaplace {
  PmfOpencvVideoFilter element;

  /*< private >*/
  gint aperture_size;
  cv::Mat *intermediary_img;  // 16-bit signed, made with the caps (streaming thread)
};

struct _PmfCvLaplaceClass {
  PmfOpencvVideoFilterClass parent_class;
};

GType pmf_cv_laplace_get_type(void);
gboolean pmf_cv_laplace_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_cv_laplace_debug);
