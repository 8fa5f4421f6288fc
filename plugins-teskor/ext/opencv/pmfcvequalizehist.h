/* PmfCvEqualizeHist ("cvequalizehist"): equalises the histogram of 8-bit grey frames into a
 * new buffer. */
#pragma once

#include "plugins-teskor/ext/opencv/pmfopencvvideofilter.h"

typedef struct _PmfCvEqualizeHist PmfCvEqualizeHist;
typedef struct _PmfCvEqualizeHistClass PmfCvEqualizeHistClass;

#define PMF_TYPE_CV_EQUALIZE_HIST (pmf_cv_equalize_hist_get_type())

struct _PmfCvEqualizeHist {
  PmfOpencvVideoFilter element;
};

struct _PmfCvEqualizeHistClass {
  PmfOpencvVideoFilterClass parent_class;
};

GType pmf_cv_equalize_hist_get_type(void);
gboolean pmf_cv_equalize_hist_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_cv_equalize_hist_debug);
