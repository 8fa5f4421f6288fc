/* "speexenc": encodes 16-bit mono or stereo audio into a Speex stream with libspeex, in narrow
 * band below 12.5 kHz, wide band below 25 kHz and ultra-wide band above: first the header
 * packet, then the comment packet of the tags set through the tag-setter interface or received
 * in tag events, both also in the caps' "streamheader"; then one frame a packet, whose end
 * offset is its granule position (the samples it completes, less the encoder's look-ahead, the
 * last one the samples given) and whose time is that of its samples, counted from the first
 * input's timestamp. End of stream encodes what is left, padded with silence.
 *
 * Properties: "quality" (0-10, default 8), "vbr" (default off), "vad" and "dtx" (default off),
 * "complexity" (1-10, default 3). Read when the stream starts.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes and properties
 * in the application thread. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfencoder.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>
#include <speex/speex_bits.h>

G_BEGIN_DECLS

#define PMF_TYPE_SPEEX_ENC (pmf_speex_enc_get_type())
#define PMF_SPEEX_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SPEEX_ENC, PmfSpeexEnc))
#define PMF_IS_SPEEX_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SPEEX_ENC))

typedef struct _PmfSpeexEnc PmfSpeexEnc;
typedef struct _PmfSpeexEncClass PmfSpeexEncClass;

struct _PmfSpeexEnc {
  PmfEncoder parent;

  /*< private >*/
  /* Properties: */
  gfloat quality PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean vbr PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean vad PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean dtx PMF_GUARDED_BY(pmf::object_lock(this));
  gint complexity PMF_GUARDED_BY(pmf::object_lock(this));
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  gint rate, channels; /* of the sink caps; 0 before */
  gpointer encoder;    /* libspeex's encoder state from the first input */
  SpeexBits bits;      /* while the encoder runs */
  gint frame_size;     /* samples a channel a frame */
  gint lookahead;      /* samples the encoder's output lags */
  gint decoder_delay;  /* samples a decoder's output lags behind that */
  PmfAdapter *adapter; /* input not yet a whole frame */
  guint64 samples_in;  /* a channel, given */
  guint64 frames_out;  /* encoded */
  gint64 prev_granulepos;
  PmfClockTime start_ts; /* of the first input */
};

struct _PmfSpeexEncClass {
  PmfEncoderClass parent_class;
};

GType pmf_speex_enc_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_speexenc_debug);

G_END_DECLS
