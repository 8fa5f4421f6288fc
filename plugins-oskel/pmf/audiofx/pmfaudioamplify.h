/* PmfAudioAmplify: multiplies audio (16-bit integers or 32-bit floats, any channels) by
 * "amplification" (controllable); "clipping-method" says what happens beyond full scale:
 * "clip", "wrap-negative", "wrap-positive" or "none" (floats only; integers saturate). In place.
 * Factory name "audioamplify". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfAudioAmplify PmfAudioAmplify;
typedef struct _PmfAudioAmplifyClass PmfAudioAmplifyClass;

#define PMF_TYPE_AUDIO_AMPLIFY (pmf_audio_amplify_get_type())
#define PMF_AUDIO_AMPLIFY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_AMPLIFY, PmfAudioAmplify))

struct _PmfAudioAmplify {
  PmfAudioFilter element;

  /*< private >*/
  /* Guarded by the object lock; the streaming thread reads them per buffer. */
  gfloat amplification;
  gint clipping_method;
};

struct _PmfAudioAmplifyClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_audio_amplify_get_type(void);

G_END_DECLS
