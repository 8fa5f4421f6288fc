/* "speexdec": decodes a Speex stream, one packet a buffer (the header packet, the comment packet,
 * then audio packets of one or more frames; the first two may come in the caps' "streamheader"
 * instead, or in both) with libspeex into native-endian 16-bit audio, in the narrow, wide or
 * ultra-wide band mode and with the channels the header gives. The codec's delay is taken off
 * the stream's start. Times come from the packets' timestamps where they have them (a network
 * feed): a gap between them is lost packets, concealed by decoder output before the output
 * goes on, marked DISCONT, at the next packet's time. Without timestamps, times come from
 * granule positions (the packet's end offset) or follow the previous output, from a time
 * segment's start after one, and a lost packet (a DISCONT buffer other than the first after a
 * flush) is concealed by one packet's worth of decoder output. The comment packet's tags are
 * posted. A packet that does not
 * decode is a decode warning, an error after a run of them; an unreadable header is an error.
 * The source pad converts between time, bytes and samples in queries, and reports upstream's
 * latency as its own (it holds nothing back).
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/base/pmfdecoder.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_SPEEX_DEC (pmf_speex_dec_get_type())
#define PMF_SPEEX_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SPEEX_DEC, PmfSpeexDec))
#define PMF_IS_SPEEX_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SPEEX_DEC))

typedef struct _PmfSpeexDec PmfSpeexDec;
typedef struct _PmfSpeexDecClass PmfSpeexDecClass;

struct _PmfSpeexDec {
  PmfDecoder parent;

  /*< private >*/
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  gpointer state;       /* the libspeex decoder, once the header came */
  gpointer bits;        /* SpeexBits */
  gpointer stereo;      /* SpeexStereoState */
  guint packetno;       /* of the stream's packets since its header, 1 for the header */
  gboolean decoded_any; /* audio came since the header: a gap after it is concealed */
  gboolean tags_sent;   /* the comment packet's tags went out */
  gint rate, channels, frame_size, frames_per_packet;
  gint64 samples;     /* where the next output starts, in samples from the stream's start */
  gboolean resync;    /* after a flush: the next granule position sets the count */
  gint skip;          /* samples of the codec's delay still to drop at the start */
  gint decoder_delay; /* the decoder's look-ahead, not counted in granule positions */
  gboolean discont;
};

struct _PmfSpeexDecClass {
  PmfDecoderClass parent_class;
};

GType pmf_speex_dec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_speexdec_debug);

G_END_DECLS
