/* PmfAudioChebLimit: a Chebyshev low or high pass filter of float audio: "mode" (low-pass,
 * high-pass), "type" (1: ripple in the pass band, 2: ripple in the stop band), "cutoff" (Hz),
 * "ripple" (dB) and "poles" (even, 2 .. 32), cutoff and ripple controllable. Designed by the
 * bilinear transform, run as a cascade of second-order sections. Factory name
 * "audiocheblimit". */
#pragma once

#include "plugins-oskel/pmf/audiofx/cascadefilter.h"

G_BEGIN_DECLS

typedef struct _PmfAudioChebLimit PmfAudioChebLimit;
typedef struct _PmfAudioChebLimitClass PmfAudioChebLimitClass;

#define PMF_TYPE_AUDIO_CHEB_LIMIT (pmf_audio_cheb_limit_get_type())
#define PMF_AUDIO_CHEB_LIMIT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_CHEB_LIMIT, PmfAudioChebLimit))

struct _PmfAudioChebLimit {
  PmfAudioCascadeFilter element;

  /*< private >*/
  /* Guarded by the object lock. */
  gint mode;
  gint type;
  gint poles;
  gfloat cutoff;
  gfloat ripple;
};

struct _PmfAudioChebLimitClass {
  PmfAudioCascadeFilterClass parent_class;
};

GType pmf_audio_cheb_limit_get_type(void);

G_END_DECLS
