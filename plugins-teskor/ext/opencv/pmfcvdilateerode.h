/* PmfCvDilateErode: abstract base of "cverode" and "cvdilate": 8- and 16-bit grey and 24-bit
 * RGB frames, worked on in place, "iterations" times the library's 3 x 3 structuring element.
 * "iterations" is a plain field read by the streaming thread. */
#pragma once

#include "plugins-teskor/ext/opencv/pmfopencvvideofilter.h"

typedef struct _PmfCvDilateErode PmfCvDilateErode;
typedef struct _PmfCvDilateErodeClass PmfCvDilateErodeClass;

#define PMF_TYPE_CV_DILATE_ERODE (pmf_cv_dilate_erode_get_type())
#define PMF_CV_DILATE_ERODE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CV_DILATE_ERODE, PmfCvDilateErode))

struct _PmfCvDilateErode {
  PmfOpencvVideoFilter element;

  /*< private >*/
  gint iterations;
};

struct _PmfCvDilateErodeClass {
  PmfOpencvVideoFilterClass parent_class;
};

GType pmf_cv_dilate_erode_get_type(void);

/* Erodes (|dilate| false) or dilates |in| into |out| (may be the same image) with the
 * element's iterations; a refusal of the library is posted as an error. Streaming thread. */
PmfFlowReturn pmf_cv_dilate_erode_run(PmfCvDilateErode *filter, const cv::Mat &in, cv::Mat &out,
                                      bool dilate);
