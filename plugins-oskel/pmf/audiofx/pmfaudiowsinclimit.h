/* PmfAudioWSincLimit: a windowed-sinc low or high pass filter of float audio, an audio FIR
 * filter whose kernel it designs: "mode" (low-pass, high-pass), "cutoff" (Hz, controllable),
 * "length" (taps, odd; an even value is taken one higher) and "window" (hamming, blackman).
 * Unity gain in the pass band; output in line with the input (latency of half the length).
 * Factory name "audiowsinclimit". */
#pragma once

#include "plugins-oskel/pmf/audiofx/pmfaudiofirfilter.h"

#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

typedef struct _PmfAudioWSincLimit PmfAudioWSincLimit;
typedef struct _PmfAudioWSincLimitClass PmfAudioWSincLimitClass;

#define PMF_TYPE_AUDIO_WSINC_LIMIT (pmf_audio_wsinclimit_get_type())
#define PMF_AUDIO_WSINC_LIMIT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_WSINC_LIMIT, PmfAudioWSincLimit))

struct _PmfAudioWSincLimit {
  PmfAudioFIRFilter element;

  /*< private >*/
  /* Guards the settings and the rate (last announced; 0: none), and orders the designs handed
   * to the FIR filter. Taken before the object lock. */
  pmf::Mutex lock;
  gint mode PMF_GUARDED_BY(lock);
  gint window PMF_GUARDED_BY(lock);
  gint length PMF_GUARDED_BY(lock);
  gfloat cutoff PMF_GUARDED_BY(lock);
  gint rate PMF_GUARDED_BY(lock);
};

struct _PmfAudioWSincLimitClass {
  PmfAudioFIRFilterClass parent_class;
};

GType pmf_audio_wsinclimit_get_type(void);

G_END_DECLS
