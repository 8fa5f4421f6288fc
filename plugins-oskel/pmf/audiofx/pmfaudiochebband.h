/* PmfAudioChebBand: a Chebyshev band pass or band reject filter of float audio: "mode"
 * (band-pass, band-reject), "type" (1: ripple in the pass band, 2: ripple in the stop band),
 * "lower-frequency" and "upper-frequency" (Hz), "ripple" (dB) and "poles" (in all, even,
 * 4 .. 32), frequencies and ripple controllable. Designed by the bilinear transform,
 * run as a cascade of second-order sections. Factory name "audiochebband". */
#pragma once

#include "plugins-oskel/pmf/audiofx/cascadefilter.h"

G_BEGIN_DECLS

typedef struct _PmfAudioChebBand PmfAudioChebBand;
typedef struct _PmfAudioChebBandClass PmfAudioChebBandClass;

#define PMF_TYPE_AUDIO_CHEB_BAND (pmf_audio_cheb_band_get_type())
#define PMF_AUDIO_CHEB_BAND(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_CHEB_BAND, PmfAudioChebBand))

struct _PmfAudioChebBand {
  PmfAudioCascadeFilter element;

  /*< private >*/
  /* Guarded by the object lock. */
  gint mode;
  gint type;
  gint poles;
  gfloat lower_frequency;
  gfloat upper_frequency;
  gfloat ripple;
};

struct _PmfAudioChebBandClass {
  PmfAudioCascadeFilterClass parent_class;
};

GType pmf_audio_cheb_band_get_type(void);

G_END_DECLS
