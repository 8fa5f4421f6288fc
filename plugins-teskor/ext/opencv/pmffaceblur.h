/* Pmffaceblur ("faceblur"): blurs the faces a Haar cascade finds in 24-bit RGB frames; frames
 * without faces pass as they came.
 *
 * Threads: the element's object lock guards the profile and its cascade (application
 * thread); the frame size belongs to the streaming thread. */
#pragma once

#include <pmf/pmf.h>

typedef struct _Pmffaceblur Pmffaceblur;
typedef struct _PmffaceblurClass PmffaceblurClass;
typedef struct _PmffaceblurPrivate PmffaceblurPrivate;

#define PMF_TYPE_FACEBLUR (pmf_faceblur_get_type())
#define PMF_FACEBLUR(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FACEBLUR, Pmffaceblur))

struct _Pmffaceblur {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;
  PmffaceblurPrivate *priv;
};

struct _PmffaceblurClass {
  PmfElementClass parent_class;
};

GType pmf_faceblur_get_type(void);
gboolean pmf_faceblur_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_faceblur_debug);
