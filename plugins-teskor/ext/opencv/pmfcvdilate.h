/* PmfCvDilate ("cvdilate"): dilates every frame "iterations" times (PmfCvDilateErode). */
#pragma once

#include "plugins-teskor/ext/opencv/pmfcvdilateerode.h"

/* Declares the GObject instance and class structs of the dilate element, which add no fields to
   those of its base, along with its type and registration functions. */
typedef struct _PmfCvDilate PmfCvDilate;
typedef struct _PmfCvDilateClass PmfCvDilateClass;

#define PMF_TYPE_CV_DILATE (pmf_cv_dilate_get_type())

struct _PmfCvDilate {
  /* Has to stay the first member, since GObject casts between instance and parent pointers rely on
     it. */
  PmfCvDilateErode element;
};

struct _PmfCvDilateClass {
  PmfCvDilateErodeClass parent_class;
};

GType pmf_cv_dilate_get_type(void);
gboolean pmf_cv_dilate_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_cv_dilate_debug);
