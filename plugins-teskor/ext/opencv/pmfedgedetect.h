/* Pmfedgedetect ("edgedetect"): Canny edges of 24-bit RGB frames, as a mask over the picture
 * (edges in the frame's colours on black) or as white edges on black, in new buffers.
 *
 * Threads: the element's object lock guards the settings (application thread); the frame size
 * belongs to the streaming thread. */
#pragma once

#include <pmf/pmf.h>

typedef struct _Pmfedgedetect Pmfedgedetect;
typedef struct _PmfedgedetectClass PmfedgedetectClass;

#define PMF_TYPE_EDGEDETECT (pmf_edgedetect_get_type())
#define PMF_EDGEDETECT(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_EDGEDETECT, Pmfedgedetect))

struct _Pmfedgedetect {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;
  gboolean mask;                          // object lock
  gint threshold1, threshold2, aperture;  // object lock
  gint width, height;                     // streaming thread
};

struct _PmfedgedetectClass {
  PmfElementClass parent_class;
};

GType pmf_edgedetect_get_type(void);
gboolean pmf_edgedetect_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_edgedetect_debug);
