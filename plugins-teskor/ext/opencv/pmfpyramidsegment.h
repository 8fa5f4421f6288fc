/* Pmfpyramidsegment ("pyramidsegment"): pyramid segmentation of 24-bit RGB frames
 * (pyramid_segmentation.h), in new buffers.
 *
 * Threads: the element's object lock guards the settings (application thread); the frame size
 * belongs to the streaming thread. */
#pragma once

#include <pmf/pmf.h>

typedef struct _Pmfpyramidsegment Pmfpyramidsegment;
typedef struct _PmfpyramidsegmentClass PmfpyramidsegmentClass;

#define PMF_TYPE_PYRAMIDSEGMENT (pmf_pyramidsegment_get_type())
#define PMF_PYRAMIDSEGMENT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PYRAMIDSEGMENT, Pmfpyramidsegment))

struct _Pmfpyramidsegment {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;
  gboolean silent;                 // object lock; only stored
  gdouble threshold1, threshold2;  // object lock
  gint level;                      // object lock
  gint width, height;              // streaming thread
};

struct _PmfpyramidsegmentClass {
  PmfElementClass parent_class;
};

GType pmf_pyramidsegment_get_type(void);
gboolean pmf_pyramidsegment_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_pyramidsegment_debug);
