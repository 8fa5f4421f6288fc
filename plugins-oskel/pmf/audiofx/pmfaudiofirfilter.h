/* PmfAudioFIRFilter: convolves float audio with the impulse response "kernel" (doubles, one
 * history per channel). "latency" (samples) is the kernel's delay: the first "latency"
 * outputs of a stream are dropped and as many are drained at end of stream, so that the
 * output matches the input in length and time. "rate-changed" (rate) is emitted from the
 * streaming thread before the first buffer at a new sample rate; a kernel set by its handler
 * applies to that buffer. Factory name "audiofirfilter". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

#include <vector>

G_BEGIN_DECLS

typedef struct _PmfAudioFIRFilter PmfAudioFIRFilter;
typedef struct _PmfAudioFIRFilterClass PmfAudioFIRFilterClass;
typedef struct _PmfAudioFIRFilterPrivate PmfAudioFIRFilterPrivate;

#define PMF_TYPE_AUDIO_FIR_FILTER (pmf_audio_fir_filter_get_type())
#define PMF_AUDIO_FIR_FILTER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_FIR_FILTER, PmfAudioFIRFilter))
#define PMF_AUDIO_FIR_FILTER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_AUDIO_FIR_FILTER, PmfAudioFIRFilterClass))
#define PMF_IS_AUDIO_FIR_FILTER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUDIO_FIR_FILTER))

struct _PmfAudioFIRFilter {
  PmfAudioFilter element;

  /*< private >*/
  PmfAudioFIRFilterPrivate *priv;
};

struct _PmfAudioFIRFilterClass {
  PmfAudioFilterClass parent_class;

  void (*rate_changed)(PmfAudioFIRFilter *filter, gint rate);
};

GType pmf_audio_fir_filter_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_audio_fir_filter_debug);

G_END_DECLS

/* Sets "kernel" and "latency" together, for filters that design their kernel. Any thread;
 * takes the object lock. */
void pmf_audio_fir_filter_set_kernel(PmfAudioFIRFilter *filter, std::vector<double> kernel,
                                     gint64 latency);
