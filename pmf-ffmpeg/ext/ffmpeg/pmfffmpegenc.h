/* The ffmpeg module's encoders: one element class over libavcodec, registered as one type and
 * factory ("ffenc_<encoder>", rank none) per libavcodec encoder of a codec of the module's codec
 * list that takes raw media the framework describes. It takes raw video in the formats of the
 * encoder, or interleaved native-endian samples (deinterleaved for encoders of planar formats,
 * gathered into the encoder's frame size), and gives the codec's packets in decode order, each
 * stamped with its presentation time and duration, packets other than key frames marked
 * DELTA_UNIT, the codec's headers as "codec_data" (H.264 as "avc" with an avcC record and
 * length-prefixed units; MPEG-4 part 2 key frames after the headers as well). It drains the encoder
 * at the end of the stream and starts afresh after a flush. Audio is timed from the first input of
 * the stream on, samples counted from there; packets of the codec's priming alone go out untimed.
 *
 * Properties, applied when the encoder next opens: "bitrate" (bit/s, 0: the codec's default),
 * "quantizer" (a fixed quantiser or quality, -1: none), "threads" (0: one per processor),
 * "options" (the codec's own options, "key=value" pairs separated by ':'); for video
 * "gop-size" (pictures from one key frame to the next, -1: the codec's default) and
 * "max-bframes" (-1: the codec's default).
 *
 * An encoder of the base library (PmfEncoder), which owns the pads, start and stop, the drain
 * at the end of the stream, the flush, the latency query and source caps set once.
 *
 * Everything runs in the upstream streaming thread, apart from the properties (any thread,
 * under the object lock) and the state changes in the application thread while no data
 * flows. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfencoder.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegcodecmap.h"

G_BEGIN_DECLS

#define PMF_TYPE_FFMPEG_ENC (pmf_ffmpeg_enc_get_type())
#define PMF_FFMPEG_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FFMPEG_ENC, PmfFFMpegEnc))
#define PMF_FFMPEG_ENC_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_FFMPEG_ENC, PmfFFMpegEncClass))

typedef struct _PmfFFMpegEnc PmfFFMpegEnc;
typedef struct _PmfFFMpegEncClass PmfFFMpegEncClass;

struct _PmfFFMpegEnc {
  PmfEncoder encoder;

  /*< private >*/
  /* Streaming thread (and state changes while no data flows). */
  AVCodecContext *context; /* open encoder, NULL before caps or after a flush */
  AVFrame *frame;
  AVPacket *packet;
  PmfCaps *sink_caps;           /* the caps of the input, NULL before them */
  PmfVideoFormat video_format;  /* video: the input's layout */
  enum AVPixelFormat pix_fmt;   /* video: the encoder's format of it */
  gint unit_size;               /* audio: bytes of one interleaved sample frame */
  PmfAdapter *adapter;          /* audio: samples short of a whole frame */
  PmfClockTime base_time;       /* audio: the time of the first sample, NONE before it */
  gint64 next_pts;              /* audio: samples sent to the encoder */
  gboolean avc;                 /* H.264 units go out length-prefixed */
  gboolean headers_before_keys; /* MPEG-4 part 2: key frames go out after the headers */
  gboolean discont;             /* the next output starts after a gap */
  /* The properties: */
  gint bitrate PMF_GUARDED_BY(pmf::object_lock(this));
  gint gop_size PMF_GUARDED_BY(pmf::object_lock(this));
  gint max_bframes PMF_GUARDED_BY(pmf::object_lock(this));
  gint threads PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble quantizer PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *options PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfFFMpegEncClass {
  PmfEncoderClass parent_class;
  const PmfFFMpegCodec *codec;
  const AVCodec *encoder;
};

GType pmf_ffmpeg_enc_get_type(void);

/* Registers a type and a factory of rank none for each encoder of this libavcodec whose codec
 * is on the list and which takes raw media of the framework; FALSE when a registration fails. */
gboolean pmf_ffmpeg_enc_register(PmfPlugin *plugin);

G_END_DECLS
