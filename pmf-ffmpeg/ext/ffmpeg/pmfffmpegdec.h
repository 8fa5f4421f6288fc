/* The ffmpeg module's decoders: one element class over libavcodec, registered as one type and
 * factory ("ffdec_<decoder>") per libavcodec decoder of a codec of the module's codec list. It
 * takes its headers from the "codec_data" or the "streamheader" of its caps (then dropping the
 * header buffers that repeat them in band) or in band, stamps pictures and samples from the input's
 * timestamps (reordered with the pictures), marks the first output after a flush or a damaged
 * packet DISCONT, drains the decoder at the end of the stream, answers latency and conversion
 * queries, and reports a packet libavcodec refuses as a decode warning, an error after a run of
 * them. At a negative rate each chunk upstream sends (from a discontinuous buffer, a key unit,
 * to the next) is decoded forwards and its output sent last first. Pictures come out in the video
 * library's layout, in memory the decoder recycles through pools of libav's aligned blocks; samples
 * interleaved and native endian, in buffers from libav's aligned allocator. Where the codec allows
 * it and the layout meets its alignment, pictures are decoded straight into the buffers that go
 * downstream; a picture the codec still keeps as a reference is not writable there until the codec
 * lets it go. Properties: "threads" (0: one per processor), and for video "skip-frame" and, where
 * the codec decodes at reduced size, "lowres"; they apply when the decoder next opens.
 *
 * A decoder of the base library (PmfDecoder), which owns the pads, the segment, start and stop,
 * the drain at the end of the stream and the flush, the queries (from the output units and the
 * latency this decoder tells it), reverse playback's chunks and the run of bad input.
 *
 * Everything runs in the upstream streaming thread, apart from the properties (any thread,
 * under the object lock) and the state changes in the application thread while no data
 * flows. */
#pragma once

#include <pmf/base/pmfdecoder.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "pmf-ffmpeg/ext/ffmpeg/decodetrim.h"
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegcodecmap.h"
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"

G_BEGIN_DECLS

#define PMF_TYPE_FFMPEG_DEC (pmf_ffmpeg_dec_get_type())
#define PMF_FFMPEG_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FFMPEG_DEC, PmfFFMpegDec))
#define PMF_FFMPEG_DEC_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_FFMPEG_DEC, PmfFFMpegDecClass))

typedef struct _PmfFFMpegDec PmfFFMpegDec;
typedef struct _PmfFFMpegDecClass PmfFFMpegDecClass;

struct _PmfFFMpegDec {
  PmfDecoder decoder;

  /*< private >*/
  /* Streaming thread (and state changes while no data flows). */
  AVCodecContext *context;      /* open decoder, NULL before caps or the first packet */
  AVCodecParserContext *parser; /* for unframed input, with the context */
  guint packet_skip;            /* container bytes before each packet's payload */
  AVPacket *packet;
  AVFrame *frame;
  PmfCaps *sink_caps;            /* the caps the decoder opened with, NULL for none */
  PmfFFMpegBufferPool copy_pool; /* memory of pictures copied out of the codec's */
  PmfClockTime next_ts;          /* where the output after the last one starts, or NONE */
  GArray *pending_ts;            /* PmfClockTime of video packets in, not out yet, ascending */
  gboolean discont;              /* the next output starts after a gap */
  PmfClockTime skip_last_ts;     /* frames skipped: the time of the last packet, or NONE */
  pmf::ffmpeg::DecodeTrim trim;  /* audio left out where the container ends the stream */
  gboolean clip_to_segment;      /* audio: no samples inside the segment came out yet */
  /* What the source caps say: picture size and PmfVideoFormat or AVSampleFormat; sample rate,
   * channels, bytes a sample frame (or a picture) */
  gint out_width, out_height, out_format;
  gint out_rate, out_channels, out_unit_size;
  gint fps_n, fps_d;        /* frame rate, 0/1 when unknown */
  gint par_n, par_d;        /* pixel aspect ratio from the sink caps */
  gint reorder_delay;       /* pictures the decoder holds back */
  PmfClockTime latency;     /* the latency last told to the base class */
  gboolean headers_in_caps; /* the caps gave the codec's headers, in-band copies are dropped */
  /* The properties: */
  gint threads PMF_GUARDED_BY(pmf::object_lock(this));    /* "threads", 0: one per processor */
  gint skip_frame PMF_GUARDED_BY(pmf::object_lock(this)); /* "skip-frame", an AVDiscard */
  gint lowres PMF_GUARDED_BY(pmf::object_lock(this));     /* "lowres" */
};

struct _PmfFFMpegDecClass {
  PmfDecoderClass parent_class;
  const PmfFFMpegCodec *codec;
  const AVCodec *decoder;
};

GType pmf_ffmpeg_dec_get_type(void);

/* The element type of libavcodec's preferred decoder of |codec_id| (registered on first use),
 * G_TYPE_NONE when the codec is not on the list or this libavcodec has no decoder for it. */
GType pmf_ffmpeg_dec_type(enum AVCodecID codec_id);

/* Registers a type and a factory for each decoder of this libavcodec whose codec is on the
 * list: rank 256 for the preferred decoder of a codec no other element of the tree decodes, 64
 * for the others; FALSE when a registration fails. */
gboolean pmf_ffmpeg_dec_register(PmfPlugin *plugin);

G_END_DECLS
