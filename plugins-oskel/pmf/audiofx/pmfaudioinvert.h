/* PmfAudioInvert: mirrors audio (16-bit integers or 32-bit floats, any channels) around zero
 * by "degree" (0 .. 1, controllable): y = x (1 - 2 degree), so 0 leaves the signal, 0.5
 * silences it and 1 inverts it. In place. Factory name "audioinvert". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfAudioInvert PmfAudioInvert;
typedef struct _PmfAudioInvertClass PmfAudioInvertClass;

#define PMF_TYPE_AUDIO_INVERT (pmf_audio_invert_get_type())
#define PMF_AUDIO_INVERT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_INVERT, PmfAudioInvert))

struct _PmfAudioInvert {
  PmfAudioFilter element;

  /*< private >*/
  /* Guarded by the object lock; the streaming thread reads it per buffer. */
  gfloat degree;
};

struct _PmfAudioInvertClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_audio_invert_get_type(void);

G_END_DECLS
