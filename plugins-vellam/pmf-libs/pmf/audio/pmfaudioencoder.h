/* PmfAudioEncoder: the base class of raw-audio encoders. It parses the sink caps into a
 * PmfAudioInfo for the subclass's set_format, collects input until a frame of the size the
 * subclass asks for (frame samples, times the frames per buffer) is there and hands each to
 * handle_frame; at end of stream it hands over what is left, then calls handle_frame without
 * input until the subclass stops finishing frames (the drain). Output times count the samples
 * finished from the first input time (a PmfCodecClock). It is the raw-audio face of PmfEncoder,
 * which owns the pads, the state changes, the latency and the events.
 *
 * Caps, chain and sink events run in the upstream streaming thread, with the sink pad's stream
 * lock held; everything the class keeps belongs to that thread. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfcodecclock.h>
#include <pmf/base/pmfencoder.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_AUDIO_ENCODER (pmf_audio_encoder_get_type())
#define PMF_AUDIO_ENCODER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_ENCODER, PmfAudioEncoder))
#define PMF_AUDIO_ENCODER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_AUDIO_ENCODER, PmfAudioEncoderClass))
#define PMF_AUDIO_ENCODER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_AUDIO_ENCODER, PmfAudioEncoderClass))
#define PMF_IS_AUDIO_ENCODER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUDIO_ENCODER))

#define PMF_AUDIO_ENCODER_SINK_PAD(obj) PMF_ENCODER_SINK_PAD(obj)
#define PMF_AUDIO_ENCODER_SRC_PAD(obj) PMF_ENCODER_SRC_PAD(obj)

typedef struct _PmfAudioEncoder PmfAudioEncoder;
typedef struct _PmfAudioEncoderClass PmfAudioEncoderClass;

/* A raw-audio format as the sink caps give it. */
typedef struct {
  gboolean is_int; /* integer samples; else floating point */
  gboolean sign;
  gint endianness; /* G_LITTLE_ENDIAN or G_BIG_ENDIAN */
  gint width, depth;
  gint rate, channels;
  gint bpf; /* bytes per frame: width / 8 x channels */
} PmfAudioInfo;

struct _PmfAudioEncoder {
  PmfEncoder encoder;

  /*< private >*/
  PmfAudioInfo info;
  PmfAdapter *adapter;
  gint frame_samples_min, frame_samples_max, frame_max;
  PmfCodecClock clock; /* from the first input since start or flush, in samples */
  gboolean finished;   /* set by finish_frame, read around handle_frame */
  gpointer priv_[4];
};

struct _PmfAudioEncoderClass {
  PmfEncoderClass encoder_class;

  gboolean (*start)(PmfAudioEncoder *enc);
  gboolean (*stop)(PmfAudioEncoder *enc);
  /* A new input format; FALSE refuses the caps. */
  gboolean (*set_format)(PmfAudioEncoder *enc, PmfAudioInfo *info);
  /* One frame of input (borrowed), or NULL to drain. */
  PmfFlowReturn (*handle_frame)(PmfAudioEncoder *enc, PmfBuffer *buffer);
  /* The sink pad's caps (transfer full); NULL: the template's. */
  PmfCaps *(*getcaps)(PmfAudioEncoder *enc);

  gpointer padding_[8];
};

GType pmf_audio_encoder_get_type(void);

PmfAudioInfo *pmf_audio_encoder_get_audio_info(PmfAudioEncoder *enc);
/* Samples per channel of one frame: at least |num| (0: any), at most |num| (0: any). */
void pmf_audio_encoder_set_frame_samples_min(PmfAudioEncoder *enc, gint num);
void pmf_audio_encoder_set_frame_samples_max(PmfAudioEncoder *enc, gint num);
/* Frames handed over in one call (0: as many as there are). */
void pmf_audio_encoder_set_frame_max(PmfAudioEncoder *enc, gint num);
/* Pushes |buffer| (transfer full; NULL pushes nothing) coding |samples| samples per channel,
 * stamped with their time, with the source pad's caps. */
PmfFlowReturn pmf_audio_encoder_finish_frame(PmfAudioEncoder *enc, PmfBuffer *buffer, gint samples);
/* Pushes |buffer| (transfer full) holding only the codec's priming: |samples| samples per
 * channel that come before the first input sample. It goes out without a time (muxers place it
 * just before the stream's start) and with their duration; the output times do not count it. */
PmfFlowReturn pmf_audio_encoder_finish_priming(PmfAudioEncoder *enc, PmfBuffer *buffer,
                                               gint samples);
/* |caps| (transfer none) narrowed to the rates and channel counts downstream takes
 * (transfer full). */
PmfCaps *pmf_audio_encoder_proxy_getcaps(PmfAudioEncoder *enc, PmfCaps *caps);

G_END_DECLS
