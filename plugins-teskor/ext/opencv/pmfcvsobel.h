/* PmfCvSobel ("cvsobel"): a Sobel derivative of 8-bit grey frames as 16-bit little-endian
 * grey (negative values saturate to 0). Properties: plain fields read by the streaming
 * thread. */
#pragma once

#include "plugins-teskor/ext/opencv/pmfopencvvideofilter.h"

typedef struct _PmfCvSobel PmfCvSobel;
typedef struct _PmfCvSobelClass PmfCvSobelClass;

#define PMF_TYPE_CV_SOBEL (pmf_cv_sobel_get_type())
#define PMF_CV_SOBEL(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CV_SOBEL, PmfCvSobel))

struct _PmfCvSobel {
  PmfOpencvVideoFilter element;

  /*< private >*/
  gint x_order, y_order, aperture_size;
};

struct _PmfCvSobelClass {
  PmfOpencvVideoFilterClass parent_class;
};

GType pmf_cv_sobel_get_type(void);
gboolean pmf_cv_sobel_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_cv_sobel_debug);
