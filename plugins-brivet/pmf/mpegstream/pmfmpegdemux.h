/* "mpegdemux": splits an MPEG-1 system stream or MPEG-2 program stream into its MPEG video,
 * MPEG audio and private streams, with time stamps from the PES headers. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-brivet/pmf/mpegstream/pmfmpegparse.h"

/* Declares the state and class hooks of a demuxer built on the parse base, which cuts the input
   into chunks and reads the pack clock. The hooks look up the stream for a packet's number and
   type, make its pad, and send a byte range of the packet's buffer with a time stamp. Streams are
   held in three tables, one per kind, and each carries its own pad, caps, time and last flow
   result. As the steps are function pointers in the class, a subclass can replace one and keep the
   rest. */
G_BEGIN_DECLS

#define PMF_TYPE_MPEG_DEMUX (pmf_mpeg_demux_get_type())
#define PMF_MPEG_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEG_DEMUX, PmfMPEGDemux))
#define PMF_MPEG_DEMUX_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_MPEG_DEMUX, PmfMPEGDemuxClass))
#define PMF_MPEG_DEMUX_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_MPEG_DEMUX, PmfMPEGDemuxClass))
#define PMF_IS_MPEG_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MPEG_DEMUX))

/* Stream kinds (the high 16 bits of a type code) and type codes. */
#define PMF_MPEG_DEMUX_STREAM_KIND(type) ((type) >> 16)
enum {
  /* A kind fills the high half of a type code, so it must stay below 32768 for the shifted value
     to fit a gint. */
  PMF_MPEG_DEMUX_STREAM_VIDEO = 1,
  PMF_MPEG_DEMUX_STREAM_AUDIO = 2,
  PMF_MPEG_DEMUX_STREAM_PRIVATE = 3
};
enum {
  /* Worked out, this is (1 << 16) + 1 = 65537 and the next code is 65538; shifting either right by
     16 gives back 1, the video kind. New codes belong before the LAST entry, which is only an
     upper bound. */
  PMF_MPEG_DEMUX_VIDEO_UNKNOWN = (PMF_MPEG_DEMUX_STREAM_VIDEO << 16) + 1,
  PMF_MPEG_DEMUX_VIDEO_MPEG,
  PMF_MPEG_DEMUX_VIDEO_LAST
};
enum {
  PMF_MPEG_DEMUX_AUDIO_UNKNOWN = (PMF_MPEG_DEMUX_STREAM_AUDIO << 16) + 1,
  PMF_MPEG_DEMUX_AUDIO_MPEG,
  PMF_MPEG_DEMUX_AUDIO_LAST
};
enum {
  PMF_MPEG_DEMUX_PRIVATE_UNKNOWN = (PMF_MPEG_DEMUX_STREAM_PRIVATE << 16) + 1,
  PMF_MPEG_DEMUX_PRIVATE_LAST
};

/* The sizes follow the MPEG stream ids: 0xE0 to 0xEF for video, 0xC0 to 0xDF for audio, and the
   two private ids 0xBD and 0xBF. An index must be below these sizes before it is used on the
   tables. */
#define PMF_MPEG_DEMUX_NUM_VIDEO_STREAMS 16
#define PMF_MPEG_DEMUX_NUM_AUDIO_STREAMS 32
#define PMF_MPEG_DEMUX_NUM_PRIVATE_STREAMS 2

typedef struct _PmfMPEGStream PmfMPEGStream;
typedef struct _PmfMPEGVideoStream PmfMPEGVideoStream;
typedef struct _PmfMPEGDemux PmfMPEGDemux;
typedef struct _PmfMPEGDemuxClass PmfMPEGDemuxClass;

/* One elementary stream; the streaming thread's. */
struct _PmfMPEGStream {
  gint type;
  gint number;
  PmfPad *pad;
  PmfCaps *caps;
  gint index_id;
  gint size_bound;
  PmfClockTime cur_ts;
  /* Signed, unlike cur_ts, so an offset can point backwards in time. */
  PmfClockTimeDiff scr_offs;
  PmfFlowReturn last_flow;
  guint buffers_sent;
  PmfTagList *tags;
  /*< private >*/
  /* Whether the pad has had a new-segment event. */
  gboolean segment_sent;
};

struct _PmfMPEGVideoStream {
  /* Must stay the first member: a pointer to the video stream is then also a valid PmfMPEGStream
     pointer, the type the stream tables hold. */
  PmfMPEGStream parent;
  gint mpeg_version;
};

/* Every field but the index is the streaming thread's, and the state change's once streaming
 * stopped. */
struct _PmfMPEGDemux {
  PmfMPEGParse parent;

  guint16 header_length;
  guint32 rate_bound;
  guint8 audio_bound;
  gboolean fixed;
  gboolean constrained;
  gboolean audio_lock;
  gboolean video_lock;
  guint8 video_bound;
  gboolean packet_rate_restriction;
  gint64 total_size_bound;
  gint64 last_pts;
  gboolean pending_tags;
  PmfIndex *index PMF_GUARDED_BY(pmf::object_lock(this));
  PmfMPEGStream *video_stream[PMF_MPEG_DEMUX_NUM_VIDEO_STREAMS];
  PmfMPEGStream *audio_stream[PMF_MPEG_DEMUX_NUM_AUDIO_STREAMS];
  PmfMPEGStream *private_stream[PMF_MPEG_DEMUX_NUM_PRIVATE_STREAMS];
  PmfClockTime max_gap;
  PmfClockTime max_gap_tolerance;
};

struct _PmfMPEGDemuxClass {
  /* Must come first, since GObject treats the start of this struct as the parent's class. */
  PmfMPEGParseClass parent_class;

  PmfPadTemplate *video_template;
  PmfPadTemplate *audio_template;
  PmfPadTemplate *private_template;

  PmfPad *(*new_output_pad)(PmfMPEGDemux *demux, const gchar *name, PmfPadTemplate *temp);
  void (*init_stream)(PmfMPEGDemux *demux, gint type, PmfMPEGStream *stream, gint number,
                      const gchar *name, PmfPadTemplate *temp);
  /* The three lookups share one signature. The info pointer is untyped, so caller and hook must
     agree on what it points to for each type. */
  PmfMPEGStream *(*get_video_stream)(PmfMPEGDemux *demux, guint8 stream_nr, gint type,
                                     const gpointer info);
  PmfMPEGStream *(*get_audio_stream)(PmfMPEGDemux *demux, guint8 stream_nr, gint type,
                                     const gpointer info);
  PmfMPEGStream *(*get_private_stream)(PmfMPEGDemux *demux, guint8 stream_nr, gint type,
                                       const gpointer info);
  PmfFlowReturn (*send_subbuffer)(PmfMPEGDemux *demux, PmfMPEGStream *outstream, PmfBuffer *buffer,
                                  PmfClockTime timestamp, guint offset, guint size);
  PmfFlowReturn (*combine_flows)(PmfMPEGDemux *demux, PmfMPEGStream *stream, PmfFlowReturn flow);
  PmfFlowReturn (*process_private)(PmfMPEGDemux *demux, PmfBuffer *buffer, guint stream_nr,
                                   PmfClockTime timestamp, guint headerlen, guint datalen);
  void (*synchronise_pads)(PmfMPEGDemux *demux, PmfClockTime threshold, PmfClockTime new_ts);
  void (*sync_stream_to_time)(PmfMPEGDemux *demux, PmfMPEGStream *stream, PmfClockTime last_ts);
};

GType pmf_mpeg_demux_get_type(void);

/* Registers "mpegdemux" (rank 128). */
gboolean pmf_mpeg_demux_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_mpegdemux_debug);

G_END_DECLS
