/* PmfRgVolume: applies the ReplayGain the stream's tags carry to float audio. The gain is
 * the album's with "album-mode" (the track's when the album's is missing), else the
 * track's, else "fallback-gain"; moved to the 89 dB reference when the tags give another
 * "replaygain-reference-level"; plus "pre-amp". That is "target-gain" (read-only). The gain
 * applied, "result-gain" (read-only), is the target limited so that the peak the tags give
 * (full scale without one) stays "headroom" dB above full scale at most: with a headroom of 0
 * nothing clips. The tags pass on; they are forgotten at end of stream and when the element
 * stops. In place. Factory name "rgvolume". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfRgVolume PmfRgVolume;
typedef struct _PmfRgVolumeClass PmfRgVolumeClass;
typedef struct _PmfRgVolumePrivate PmfRgVolumePrivate;

#define PMF_TYPE_RG_VOLUME (pmf_rg_volume_get_type())
#define PMF_RG_VOLUME(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RG_VOLUME, PmfRgVolume))

struct _PmfRgVolume {
  PmfAudioFilter element;

  /*< private >*/
  PmfRgVolumePrivate *priv;
};

struct _PmfRgVolumeClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_rg_volume_get_type(void);

G_END_DECLS
