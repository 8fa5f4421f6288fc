/* PmfInterAudioSrc ("interaudiosrc"): a live source that sends, at the pace of the clock, the
 * audio queued on the inter surface in buffers of a fiftieth of a second, and silence when
 * less than a buffer is queued. 16-bit signed samples in host order; its caps follow the
 * surface's rate and channel count (44100 Hz stereo until audio has come). Streaming
 * thread. */
#pragma once

#include <pmf/base/pmfpushsrc.h>

G_BEGIN_DECLS

#define PMF_TYPE_INTER_AUDIO_SRC (pmf_inter_audio_src_get_type())
#define PMF_INTER_AUDIO_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_INTER_AUDIO_SRC, PmfInterAudioSrc))

typedef struct _PmfInterAudioSrc PmfInterAudioSrc;
typedef struct _PmfInterAudioSrcClass PmfInterAudioSrcClass;

struct _PmfInterAudioSrc {
  PmfPushSrc parent;

  /*< private >*/
  /* Streaming thread: the audio sent, the time at which it started and the samples sent
   * since, and all samples sent. */
  gint sample_rate;
  gint n_channels;
  PmfClockTime time_base;
  guint64 samples_at_rate;
  guint64 n_samples;
};

struct _PmfInterAudioSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_inter_audio_src_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_inter_audio_src_debug);

G_END_DECLS
