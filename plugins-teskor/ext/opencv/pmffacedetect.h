/* Pmffacedetect ("facedetect"): finds faces in 24-bit RGB frames with a Haar cascade, posts a
 * "face" message per face and one "facedetect" message listing them with the frame's times,
 * and circles them on the frame when "display" is set. Works in place.
 *
 * Threads: the element's object lock guards the cascade and the detector settings, written
 * by the application thread and read by the streaming thread once per frame; the grey image
 * belongs to the streaming thread. */
#pragma once

#include "plugins-teskor/ext/opencv/pmfopencvvideofilter.h"

typedef struct _Pmffacedetect Pmffacedetect;
typedef struct _PmffacedetectClass PmffacedetectClass;
typedef struct _PmffacedetectPrivate PmffacedetectPrivate;

#define PMF_TYPE_FACEDETECT (pmf_facedetect_get_type())
#define PMF_FACEDETECT(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FACEDETECT, Pmffacedetect))

struct _Pmffacedetect {
  PmfOpencvVideoFilter element;

  /*< private >*/
  PmffacedetectPrivate *priv;
};

struct _PmffacedetectClass {
  PmfOpencvVideoFilterClass parent_class;
};

GType pmf_facedetect_get_type(void);
gboolean pmf_facedetect_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_facedetect_debug);
