/* PmfAudioDynamic: a compressor or expander of audio (16-bit integers or 32-bit floats, any
 * channels), the gain worked out per sample from its absolute level: "mode" (compressor,
 * expander), "characteristics" (hard-knee, soft-knee), "threshold" (0 .. 1 of full scale) and
 * "ratio", the last two controllable. In place. Factory name "audiodynamic". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfAudioDynamic PmfAudioDynamic;
typedef struct _PmfAudioDynamicClass PmfAudioDynamicClass;

#define PMF_TYPE_AUDIO_DYNAMIC (pmf_audio_dynamic_get_type())
#define PMF_AUDIO_DYNAMIC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_DYNAMIC, PmfAudioDynamic))

struct _PmfAudioDynamic {
  PmfAudioFilter element;

  /*< private >*/
  /* Guarded by the object lock; the streaming thread reads them per buffer. */
  gint mode;
  gint characteristics;
  gfloat threshold;
  gfloat ratio;
};

struct _PmfAudioDynamicClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_audio_dynamic_get_type(void);

G_END_DECLS
