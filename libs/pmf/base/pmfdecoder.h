/* PmfDecoder: the base class of decoders, one sink pad of coded data and one source pad of
 * decoded data, made from the subclass's "sink" and "src" templates. It hands the sink caps to
 * set_format and each input buffer to handle_buffer; it follows the new segment, calls drain at
 * end of stream and flush when a flush ends (before the event goes on downstream), start and
 * stop around the pads' activation. On its source pad it answers conversions from the output
 * units the subclass declares (pmf_decoder_set_output_units) and latency queries with upstream's
 * latency plus its own. Output is stamped from a running clock of units (PmfCodecClock), and runs
 * of undecodable input are counted (PmfDecodeErrorRun): a warning each, an error when too many came
 * in a row. At a negative rate the output of each chunk upstream sends (from a discontinuous
 * buffer to the next) goes out last first, when the next chunk begins (after finish_chunk gave
 * what the decoder still held of it), a segment comes or the stream ends.
 *
 * Caps, chain and sink events run in the upstream streaming thread with the sink pad's stream
 * lock held: the segment, the clock and the error run belong to it. The output units are
 * written by it and read by queries under the object lock; the latency is set and read from
 * any thread under a lock of its own. */
#pragma once

#include <pmf/base/pmfcodecclock.h>
#include <pmf/base/pmfdecodeerrors.h>
#include <pmf/base/pmfdecoderqueries.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_DECODER (pmf_decoder_get_type())
#define PMF_DECODER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DECODER, PmfDecoder))
#define PMF_DECODER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_DECODER, PmfDecoderClass))
#define PMF_DECODER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_DECODER, PmfDecoderClass))
#define PMF_IS_DECODER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DECODER))

#define PMF_DECODER_SINK_PAD(obj) (PMF_DECODER(obj)->sinkpad)
#define PMF_DECODER_SRC_PAD(obj) (PMF_DECODER(obj)->srcpad)

typedef struct _PmfDecoder PmfDecoder;
typedef struct _PmfDecoderClass PmfDecoderClass;

struct _PmfDecoder {
  PmfElement element;

  /*< protected >*/
  PmfPad *sinkpad, *srcpad;
  PmfSegment segment;       /* the last new segment; UNDEFINED after a flush; streaming thread */
  PmfCodecClock clock;      /* the output's running time; streaming thread */
  PmfDecodeErrorRun errors; /* bad input in a row; streaming thread */

  /*< private >*/
  PmfDecoderUnits units; /* object lock */
  gpointer priv_[4];
};

struct _PmfDecoderClass {
  PmfElementClass element_class;

  /* Before the pads activate (READY to PAUSED) and after they stopped (PAUSED to READY);
   * FALSE fails the state change. */
  gboolean (*start)(PmfDecoder *dec);
  gboolean (*stop)(PmfDecoder *dec);
  /* The new sink caps (borrowed); FALSE refuses them. */
  gboolean (*set_format)(PmfDecoder *dec, PmfCaps *caps);
  /* One input buffer (transfer full). */
  PmfFlowReturn (*handle_buffer)(PmfDecoder *dec, PmfBuffer *buffer);
  /* End of stream: pushes what the decoder still holds. */
  void (*drain)(PmfDecoder *dec);
  /* A flush ended: drops what the decoder holds. */
  void (*flush)(PmfDecoder *dec);
  /* Sees every sink event (borrowed) before the base class; TRUE when it took the event (the
   * base class then drops its reference and returns TRUE). */
  gboolean (*sink_event)(PmfDecoder *dec, PmfEvent *event);
  /* A new segment, already in |segment|; |update| as the event says. */
  void (*new_segment)(PmfDecoder *dec, gboolean update);
  /* Sees each new segment event (borrowed) before the base class follows it, the segment
   * before still in |segment|; FALSE refuses it (the event goes no further and the sink pad
   * answers FALSE). NULL takes every segment. */
  gboolean (*check_segment)(PmfDecoder *dec, PmfEvent *event);
  /* Answers a query (borrowed) on the source pad, from any thread. The base class's answers
   * conversions from the output units and latency queries and hands the others to the pad's
   * default handler; a subclass that answers more chains up to it for the rest. */
  gboolean (*src_query)(PmfDecoder *dec, PmfQuery *query);
  /* At a negative rate a discontinuous input buffer ends the chunk before, before the buffer is
   * handled: pushes what the decoder still holds of that chunk (through pmf_decoder_push), then
   * the chunk's output goes out last first. A flow other than OK goes back upstream and the
   * buffer is dropped. NULL: what a decoder holds then joins the next chunk. */
  PmfFlowReturn (*finish_chunk)(PmfDecoder *dec);

  gpointer padding_[5];
};

GType pmf_decoder_get_type(void);

/* The output counts |rate_n| / |rate_d| units a second of |unit_size| bytes each (see
 * PmfDecoderUnits), for conversions and for the clock; none at start. Streaming thread,
 * takes the object lock. */
void pmf_decoder_set_output_units(PmfDecoder *dec, gint rate_n, gint rate_d, gint64 unit_size);
/* Converts |value| from |from| to |to| in the output units (see pmf_decoder_units_convert);
 * FALSE while the units do not say. Any thread, takes the object lock. */
gboolean pmf_decoder_convert(PmfDecoder *dec, PmfFormat from, gint64 value, PmfFormat to,
                             gint64 *result);
/* The latency the decoder adds to upstream's; posts a latency message. Any thread. */
void pmf_decoder_set_latency(PmfDecoder *dec, PmfClockTime latency);
PmfClockTime pmf_decoder_get_latency(PmfDecoder *dec);
/* Sets |caps| (transfer none) on the source pad unless it has equal caps already. Streaming
 * thread. */
gboolean pmf_decoder_set_src_caps(PmfDecoder *dec, PmfCaps *caps);
/* Pushes |buffer| (transfer full) with the source pad's caps; in reverse playback (a segment
 * rate below 0) keeps it until the chunk it was decoded from is done, then pushes the chunk's
 * buffers last first (see pmf::ReverseGather). Streaming thread. */
PmfFlowReturn pmf_decoder_push(PmfDecoder *dec, PmfBuffer *buffer);
/* A decoded |buffer| (transfer full) of |units| units: stamped from the clock (while its rate
 * is known), the run of bad input over, pushed with the source pad's caps. Streaming thread. */
PmfFlowReturn pmf_decoder_finish_buffer(PmfDecoder *dec, PmfBuffer *buffer, guint64 units);

/* A bad input unit: a STREAM DECODE warning, or the error that ends the stream when it is the
 * last the run allows (then PMF_FLOW_ERROR). |text| and |debug| as for PMF_ELEMENT_ERROR. */
#define PMF_DECODER_ERROR(dec, text, debug) \
  PMF_DECODE_ERROR(&PMF_DECODER(dec)->errors, dec, text, debug)

G_END_DECLS
