/* PmfAudioIIRFilter: filters float audio by the recursion
 * y[n] = sum a[i] x[n - i] + sum b[j] y[n - 1 - j] (i, j from 0) with the coefficient arrays
 * "a" and "b" (doubles), keeping its state in double per channel. "rate-changed" (rate) is
 * emitted from the streaming thread before the first buffer at a new sample rate;
 * coefficients set by its handler apply to that buffer. Factory name "audioiirfilter". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfAudioIIRFilter PmfAudioIIRFilter;
typedef struct _PmfAudioIIRFilterClass PmfAudioIIRFilterClass;
typedef struct _PmfAudioIIRFilterPrivate PmfAudioIIRFilterPrivate;

#define PMF_TYPE_AUDIO_IIR_FILTER (pmf_audio_iir_filter_get_type())
#define PMF_AUDIO_IIR_FILTER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_IIR_FILTER, PmfAudioIIRFilter))
#define PMF_IS_AUDIO_IIR_FILTER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUDIO_IIR_FILTER))

struct _PmfAudioIIRFilter {
  PmfAudioFilter element;

  /*< private >*/
  PmfAudioIIRFilterPrivate *priv;
};

struct _PmfAudioIIRFilterClass {
  PmfAudioFilterClass parent_class;

  void (*rate_changed)(PmfAudioIIRFilter *filter, gint rate);
};

GType pmf_audio_iir_filter_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_audio_iir_filter_debug);

G_END_DECLS
