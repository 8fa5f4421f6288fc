/* PmfSpectrum: passes raw audio on untouched and, every 100 ms of it, posts an element message
 * "spectrum" with the magnitudes (dB, floored at "threshold") and optionally the phases of
 * "bands" bands splitting 0 to half the rate evenly, from Hann-windowed FFTs of the channels
 * mixed to mono. Factory name "spectrum". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfSpectrum PmfSpectrum;
typedef struct _PmfSpectrumClass PmfSpectrumClass;
typedef struct _PmfSpectrumPrivate PmfSpectrumPrivate;

#define PMF_TYPE_SPECTRUM (pmf_spectrum_get_type())
#define PMF_SPECTRUM(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SPECTRUM, PmfSpectrum))

struct _PmfSpectrum {
  PmfAudioFilter element;

  /*< private >*/
  PmfSpectrumPrivate *priv;
};

struct _PmfSpectrumClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_spectrum_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_spectrum_debug);

G_END_DECLS
