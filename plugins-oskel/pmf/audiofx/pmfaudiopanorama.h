/* PmfAudioPanorama: places mono or stereo audio (16-bit integers or 32-bit floats) in the
 * stereo field by "panorama", from -1 (left) through 0 (centre) to 1 (right), controllable.
 * The output is always stereo. Factory name "audiopanorama". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfAudioPanorama PmfAudioPanorama;
typedef struct _PmfAudioPanoramaClass PmfAudioPanoramaClass;

#define PMF_TYPE_AUDIO_PANORAMA (pmf_audio_panorama_get_type())
#define PMF_AUDIO_PANORAMA(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_PANORAMA, PmfAudioPanorama))
#define PMF_IS_AUDIO_PANORAMA(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUDIO_PANORAMA))

struct _PmfAudioPanorama {
  PmfAudioFilter element;

  /*< private >*/
  /* The position, guarded by the object lock; the streaming thread reads it per buffer. */
  gfloat panorama;
};

struct _PmfAudioPanoramaClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_audio_panorama_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_audio_panorama_debug);

G_END_DECLS
