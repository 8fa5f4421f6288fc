/* PmfStereo: widens or narrows the image of interleaved 16-bit stereo audio in place by
 * scaling each channel's distance from the frame's mean: "stereo" 0.1 leaves it, 0 makes it
 * mono, 1 widens it tenfold (clipped). "active" FALSE passes it untouched. Both follow a
 * controller. Factory name "stereo". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

typedef struct _PmfStereo PmfStereo;
typedef struct _PmfStereoClass PmfStereoClass;

#define PMF_TYPE_STEREO (pmf_stereo_get_type())
#define PMF_STEREO(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_STEREO, PmfStereo))

struct _PmfStereo {
  PmfAudioFilter element;

  /*< private >*/
  /* The streaming thread reads these once per buffer. */
  gboolean active PMF_GUARDED_BY(pmf::object_lock(this));
  /* The widening factor: ten times the property's value. */
  gfloat stereo PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfStereoClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_stereo_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_stereo_debug);

G_END_DECLS
