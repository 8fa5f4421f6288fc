/* PmfEncoder: the base class of encoders, one sink pad of raw data and one source pad of coded
 * data, made from the subclass's "sink" and "src" templates. It hands the sink caps to
 * set_format and each input buffer to handle_buffer, calls drain at end of stream and flush
 * when a flush ends (before the event goes on downstream), start and stop around the pads'
 * activation, and answers latency queries with upstream's latency plus its own. An encoder
 * that is a tag setter has the tags of tag events merged into its setter's tags, under the
 * setter's merge mode, before the event goes on. The raw-audio
 * and raw-video encoders of the support libraries are faces of it that cut the input into
 * frames (PmfAudioEncoder, PmfBaseVideoEncoder).
 *
 * Caps, chain and sink events run in the upstream streaming thread with the sink pad's stream
 * lock held; the latency is set and read from any thread under a lock of its own. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_ENCODER (pmf_encoder_get_type())
#define PMF_ENCODER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ENCODER, PmfEncoder))
#define PMF_ENCODER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_ENCODER, PmfEncoderClass))
#define PMF_ENCODER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_ENCODER, PmfEncoderClass))
#define PMF_IS_ENCODER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_ENCODER))

#define PMF_ENCODER_SINK_PAD(obj) (PMF_ENCODER(obj)->sinkpad)
#define PMF_ENCODER_SRC_PAD(obj) (PMF_ENCODER(obj)->srcpad)

typedef struct _PmfEncoder PmfEncoder;
typedef struct _PmfEncoderClass PmfEncoderClass;

struct _PmfEncoder {
  PmfElement element;

  /*< protected >*/
  PmfPad *sinkpad, *srcpad;

  /*< private >*/
  gpointer priv_[4];
};

struct _PmfEncoderClass {
  PmfElementClass element_class;

  /* Before the pads activate (READY to PAUSED) and after they stopped (PAUSED to READY);
   * FALSE fails the state change. */
  gboolean (*start)(PmfEncoder *enc);
  gboolean (*stop)(PmfEncoder *enc);
  /* The new sink caps (borrowed); FALSE refuses them. */
  gboolean (*set_format)(PmfEncoder *enc, PmfCaps *caps);
  /* The sink pad's caps (transfer full); NULL: the template's. */
  PmfCaps *(*getcaps)(PmfEncoder *enc);
  /* One input buffer (transfer full). */
  PmfFlowReturn (*handle_buffer)(PmfEncoder *enc, PmfBuffer *buffer);
  /* End of stream: pushes what the encoder still holds. */
  void (*drain)(PmfEncoder *enc);
  /* A flush ended: drops what the encoder holds. */
  void (*flush)(PmfEncoder *enc);
  /* Sees every sink event (borrowed) before the base class; TRUE when it took the event (the
   * base class then drops its reference and returns TRUE). */
  gboolean (*sink_event)(PmfEncoder *enc, PmfEvent *event);
  /* Answers a query (borrowed) on the source pad, from any thread. The base class's answers
   * latency queries and hands the others to the pad's default handler; a subclass that
   * answers more chains up to it for the rest. */
  gboolean (*src_query)(PmfEncoder *enc, PmfQuery *query);

  gpointer padding_[7];
};

GType pmf_encoder_get_type(void);

/* The latency the encoder adds to upstream's; posts a latency message. Any thread. */
void pmf_encoder_set_latency(PmfEncoder *enc, PmfClockTime latency);
PmfClockTime pmf_encoder_get_latency(PmfEncoder *enc);
/* Sets |caps| (transfer none) on the source pad unless it has equal caps already. Streaming
 * thread. */
gboolean pmf_encoder_set_src_caps(PmfEncoder *enc, PmfCaps *caps);
/* Pushes |buffer| (transfer full) with the source pad's caps. Streaming thread. */
PmfFlowReturn pmf_encoder_push(PmfEncoder *enc, PmfBuffer *buffer);

G_END_DECLS
