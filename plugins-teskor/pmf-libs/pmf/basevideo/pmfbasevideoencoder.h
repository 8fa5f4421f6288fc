/* PmfBaseVideoEncoder: the base class of raw-video encoders. It parses the sink caps into a
 * PmfVideoState and hands it to the subclass's set_format, wraps each input buffer in a
 * PmfVideoFrame that waits in a list of frames in flight until the subclass finishes it, numbers
 * the frames (system, presentation and decode order, distance from the last sync point), drains
 * the subclass through finish at end of stream and answers latency queries with the latency the
 * subclass declares. It is the raw-video face of PmfEncoder, which owns the pads, the state
 * changes, the latency and the events.
 *
 * Caps, chain and sink events run in the upstream streaming thread, with the sink pad's stream
 * lock held; the frame list and the counters belong to that thread. The latency is kept by
 * PmfEncoder. */
#pragma once

#include <pmf/base/pmfencoder.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_BASE_VIDEO_ENCODER (pmf_base_video_encoder_get_type())
#define PMF_BASE_VIDEO_ENCODER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_VIDEO_ENCODER, PmfBaseVideoEncoder))
#define PMF_BASE_VIDEO_ENCODER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_VIDEO_ENCODER, PmfBaseVideoEncoderClass))
#define PMF_BASE_VIDEO_ENCODER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_VIDEO_ENCODER, PmfBaseVideoEncoderClass))
#define PMF_IS_BASE_VIDEO_ENCODER(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_VIDEO_ENCODER))

#define PMF_BASE_VIDEO_ENCODER_SINK_PAD(obj) PMF_ENCODER_SINK_PAD(obj)
#define PMF_BASE_VIDEO_ENCODER_SRC_PAD(obj) PMF_ENCODER_SRC_PAD(obj)

typedef struct _PmfBaseVideoEncoder PmfBaseVideoEncoder;
typedef struct _PmfBaseVideoEncoderClass PmfBaseVideoEncoderClass;

/* The negotiated input format. */
typedef struct {
  PmfVideoFormat format;
  int width, height;
  int fps_n, fps_d; /* 0/1 when the caps carry none */
  int par_n, par_d; /* 1/1 when the caps carry none */
  gboolean interlaced;
  int clean_width, clean_height, clean_offset_left, clean_offset_top;
  int bytes_per_picture; /* the size of one input frame */
} PmfVideoState;

/* One input frame in flight. */
typedef struct {
  PmfClockTime presentation_timestamp, presentation_duration;
  int system_frame_number;       /* free for the subclass; set to the arrival count */
  int presentation_frame_number; /* in arrival order since start */
  int decode_frame_number;       /* in finishing order, set by finish_frame */
  int distance_from_sync;        /* frames since the last sync point, set by finish_frame */
  gboolean is_sync_point;
  gboolean is_eos; /* the frame finished while draining at end of stream, last of its drain */
  PmfBuffer *sink_buffer; /* the input, owned; the subclass may drop it */
  PmfBuffer *src_buffer;  /* the coded output, owned; set by the subclass */
} PmfVideoFrame;

struct _PmfBaseVideoEncoder {
  PmfEncoder encoder;

  /*< private >*/
  PmfVideoState state;
  GList *frames; /* PmfVideoFrame in arrival order, owned; streaming thread */
  int n_frames_in, n_frames_out, distance_from_sync;
  gboolean draining; /* inside finish at end of stream */
  gpointer priv_[4];
};

struct _PmfBaseVideoEncoderClass {
  PmfEncoderClass encoder_class;

  gboolean (*start)(PmfBaseVideoEncoder *encoder);
  gboolean (*stop)(PmfBaseVideoEncoder *encoder);
  /* A new input format; FALSE refuses the caps. */
  gboolean (*set_format)(PmfBaseVideoEncoder *encoder, PmfVideoState *state);
  /* A new frame, appended to the list of frames in flight (still owned by the base class). */
  PmfFlowReturn (*handle_frame)(PmfBaseVideoEncoder *encoder, PmfVideoFrame *frame);
  /* End of stream: the subclass drains what it holds. */
  PmfFlowReturn (*finish)(PmfBaseVideoEncoder *encoder);
  /* Pushes a finished frame's src_buffer, taking it (the slot is left NULL); without it the
   * base class sets the source caps and pushes the buffer itself. */
  PmfFlowReturn (*shape_output)(PmfBaseVideoEncoder *encoder, PmfVideoFrame *frame);

  gpointer padding_[8];
};

GType pmf_base_video_encoder_get_type(void);

/* The negotiated input format (owned by the encoder). */
PmfVideoState *pmf_base_video_encoder_get_state(PmfBaseVideoEncoder *encoder);
/* The latency the encoder adds, in fields of the negotiated frame rate. */
void pmf_base_video_encoder_set_latency_fields(PmfBaseVideoEncoder *encoder, int n_fields);
void pmf_base_video_encoder_set_latency(PmfBaseVideoEncoder *encoder, PmfClockTime latency);
/* The oldest frame still in flight (owned by the encoder), or NULL. */
PmfVideoFrame *pmf_base_video_encoder_get_oldest_frame(PmfBaseVideoEncoder *encoder);
/* Takes |frame| (transfer full) off the list of frames in flight, numbers it, stamps its
 * src_buffer with the frame's time and pushes it through shape_output; returns the push's
 * result. A frame without src_buffer is dropped with OK. */
PmfFlowReturn pmf_base_video_encoder_finish_frame(PmfBaseVideoEncoder *encoder,
                                                  PmfVideoFrame *frame);

G_END_DECLS
