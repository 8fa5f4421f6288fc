/* PmfCvErode ("cverode"): erodes every frame "iterations" times (PmfCvDilateErode). */
#pragma once

#include "plugins-teskor/ext/opencv/pmfcvdilateerode.h"

/* Adds no fields to the dilate/erode base in either instance or class; the debug category is
   declared here and defined in the source file that registers the element. */
typedef struct _PmfCvErode PmfCvErode;
typedef struct _PmfCvErodeClass PmfCvErodeClass;

#define PMF_TYPE_CV_ERODE (pmf_cv_erode_get_type())

struct _PmfCvErode {
  PmfCvDilateErode element;
};

struct _PmfCvErodeClass {
  PmfCvDilateErodeClass parent_class;
};

GType pmf_cv_erode_get_type(void);
gboolean pmf_cv_erode_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_cv_erode_debug);
