/* PmfVolume: multiplies raw audio by "volume" (0 to 10, 1 leaves it unchanged), or silences it
 * while "mute" is set; integer samples are clipped to their range. At volume 1 without mute
 * buffers pass through untouched. Implements the stream-volume interface. Factory name
 * "volume". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfVolume PmfVolume;
typedef struct _PmfVolumeClass PmfVolumeClass;
typedef struct _PmfVolumePrivate PmfVolumePrivate;

#define PMF_TYPE_VOLUME (pmf_volume_get_type())
#define PMF_VOLUME(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VOLUME, PmfVolume))
#define PMF_IS_VOLUME(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VOLUME))

struct _PmfVolume {
  PmfAudioFilter element;

  /*< private >*/
  PmfVolumePrivate *priv;
};

struct _PmfVolumeClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_volume_get_type(void);

G_END_DECLS
