/* PmfInterAudioSink ("interaudiosink"): a sink that queues the bytes of every buffer it
 * renders (16-bit signed samples in host order) on the inter surface, with their rate and
 * channel count. A base sink, so "sync" renders each buffer at its time. Streaming thread. */
#pragma once

#include <pmf/base/pmfbasesink.h>

G_BEGIN_DECLS

#define PMF_TYPE_INTER_AUDIO_SINK (pmf_inter_audio_sink_get_type())
#define PMF_INTER_AUDIO_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_INTER_AUDIO_SINK, PmfInterAudioSink))

typedef struct _PmfInterAudioSink PmfInterAudioSink;
typedef struct _PmfInterAudioSinkClass PmfInterAudioSinkClass;

struct _PmfInterAudioSink {
  PmfBaseSink parent;

  /*< private >*/
  /* Streaming thread: the negotiated audio. */
  gint sample_rate;
  gint n_channels;
};

struct _PmfInterAudioSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_inter_audio_sink_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_inter_audio_sink_debug);

G_END_DECLS
