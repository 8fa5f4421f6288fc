/* PmfAudioWSincBand: a windowed-sinc band pass or band reject filter of float audio, an audio
 * FIR filter whose kernel it designs: "mode" (band-pass, band-reject), "lower-frequency" and
 * "upper-frequency" (Hz, controllable),
 * "length" (taps, odd; an even value is taken one higher) and "window" (hamming, blackman).
 * Unity gain in the pass band; output in line with the input (latency of half the length).
 * Factory name "audiowsincband". */
#pragma once

#include "plugins-oskel/pmf/audiofx/pmfaudiofirfilter.h"

#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

typedef struct _PmfAudioWSincBand PmfAudioWSincBand;
typedef struct _PmfAudioWSincBandClass PmfAudioWSincBandClass;

#define PMF_TYPE_AUDIO_WSINC_BAND (pmf_audio_wsincband_get_type())
#define PMF_AUDIO_WSINC_BAND(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_WSINC_BAND, PmfAudioWSincBand))

struct _PmfAudioWSincBand {
  PmfAudioFIRFilter element;

  /*< private >*/
  /* Guards the settings and the rate (last announced; 0: none), and orders the designs handed
   * to the FIR filter. Taken before the object lock. */
  pmf::Mutex lock;
  gint mode PMF_GUARDED_BY(lock);
  gint window PMF_GUARDED_BY(lock);
  gint length PMF_GUARDED_BY(lock);
  gfloat lower_frequency PMF_GUARDED_BY(lock);
  gfloat upper_frequency PMF_GUARDED_BY(lock);
  gint rate PMF_GUARDED_BY(lock);
};

struct _PmfAudioWSincBandClass {
  PmfAudioFIRFilterClass parent_class;
};

GType pmf_audio_wsincband_get_type(void);

G_END_DECLS
