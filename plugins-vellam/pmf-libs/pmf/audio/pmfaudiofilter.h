/* PmfAudioFilter: the base class of filters of raw audio, a PmfBaseTransform.
 *
 * The subclass gives the raw-audio caps it handles (pmf_audio_filter_class_add_pad_templates
 * in its class set-up, which makes the "sink" and "src" templates); the base class parses
 * the negotiated caps into |format| (rate, channels, sample format, byte order, bytes per
 * frame) and tells the subclass through setup. Buffer sizes convert in whole frames. The
 * format is cleared when the filter goes from PAUSED to READY.
 *
 * Threads: |format| changes in the streaming thread (caps set on the sink pad), where the
 * subclass reads it. */
#pragma once

#include <pmf/audio/pmfringbuffer.h>
#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

typedef struct _PmfAudioFilter PmfAudioFilter;
typedef struct _PmfAudioFilterClass PmfAudioFilterClass;

#define PMF_TYPE_AUDIO_FILTER (pmf_audio_filter_get_type())
#define PMF_AUDIO_FILTER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_FILTER, PmfAudioFilter))
#define PMF_AUDIO_FILTER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_AUDIO_FILTER, PmfAudioFilterClass))
#define PMF_AUDIO_FILTER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_AUDIO_FILTER, PmfAudioFilterClass))
#define PMF_IS_AUDIO_FILTER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUDIO_FILTER))
#define PMF_IS_AUDIO_FILTER_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_AUDIO_FILTER))
#define PMF_AUDIO_FILTER_CAST(obj) ((PmfAudioFilter *)(obj))

struct _PmfAudioFilter {
  PmfBaseTransform basetransform;

  /*< protected >*/
  /* The negotiated format; all zero (no caps) before negotiation. */
  PmfRingBufferSpec format;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfAudioFilterClass {
  PmfBaseTransformClass basetransformclass;

  /* Told the new negotiated |format|; FALSE refuses the caps. */
  gboolean (*setup)(PmfAudioFilter *filter, PmfRingBufferSpec *format);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_audio_filter_get_type(void);

/* Adds the always "sink" and "src" pad templates with |allowed_caps| (transfer none) to the
 * class. For class set-up. */
void pmf_audio_filter_class_add_pad_templates(PmfAudioFilterClass *klass,
                                              const PmfCaps *allowed_caps);

G_END_DECLS
