/* KrlDVDDemux: the DVD bin's program-stream demuxer. It reads the packs, system headers,
 * program stream maps and PES packets of the DVD source's byte stream and pushes each
 * elementary stream (MPEG video, MPEG/AC-3/DTS/LPCM audio, DVD sub-pictures) on a source pad
 * of its own, mapping the disc's restarting clock onto one continuous time line. It has no
 * factory: the DVD bin makes it by type. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

#include <pmf/mpegdemux/mpegdemux-pesfilter.h>

G_BEGIN_DECLS

#define PMF_TYPE_QORPS_DEMUX (pmf_qorps_demux_get_type())
#define PMF_QORPS_DEMUX(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_QORPS_DEMUX, PmfQorPSDemux))
#define PMF_IS_QORPS_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_QORPS_DEMUX))

/* The demuxer's own stream types beside the MPEG ones of a program stream map. */
#define PMF_QORPS_TYPE_VIDEO_MPEG_PACK 0x102 /* MPEG video, version from the pack header */
#define PMF_QORPS_TYPE_RAW_AC3 0x181         /* AC-3 without the DVD private header */
#define PMF_QORPS_TYPE_SUBPICTURE 0xFF
#define PMF_QORPS_TYPE_UNMAPPED (-1)

#define PMF_QORPS_MAX_STREAMS 256

typedef struct _PmfQorPSStream PmfQorPSStream;
typedef struct _PmfQorPSDemux PmfQorPSDemux;
typedef struct _PmfQorPSDemuxClass PmfQorPSDemuxClass;

/* One elementary stream; the streaming thread's. */
struct _PmfQorPSStream {
  PmfPad *pad;
  gint id;
  gint type;
  gboolean discont;
  gboolean notlinked;
  PmfClockTime last_seg_start;
  PmfClockTime last_ts;
  PmfClockTime segment_thresh;
};

/* The streaming thread's fields, except where it says "object lock": those are written by the
 * streaming thread with the object lock held and read by queries and seeks under it. */
struct _PmfQorPSDemux {
  PmfElement parent;

  /*< private >*/
  PmfPad *sinkpad;
  PmfAdapter *adapter;
  PmfAdapter *rev_adapter;
  guint64 adapter_offset;
  guint32 last_sync_code;
  PmfPESFilter filter;

  gint64 mux_rate;     /* object lock */
  guint64 first_scr;   /* object lock */
  guint64 base_time;   /* object lock */
  guint64 current_scr; /* object lock */
  guint64 bytes_since_scr;
  gint64 scr_adjust;  /* object lock */
  guint64 scr_rate_n; /* object lock */
  guint64 scr_rate_d; /* object lock */
  guint64 first_scr_offset;
  guint64 last_scr_offset;

  gint16 psm[256];

  PmfSegment sink_segment;
  PmfSegment src_segment;

  PmfQorPSStream *current_stream;
  guint64 next_pts;
  guint64 next_dts;
  PmfQorPSStream **streams;

  gboolean need_no_more_pads;
  gboolean is_mpeg2_pack;
  gboolean disable_stream_creation;
  PmfEvent *lang_codes;
  gint audio_stream_types[8];
};

struct _PmfQorPSDemuxClass {
  PmfElementClass parent_class;
};

GType pmf_qorps_demux_get_type(void);

/* The stream of |id|, made for |type| when new and stream creation is on; NULL otherwise.
 * Streaming thread. */
PmfQorPSStream *pmf_qorps_demux_get_stream(PmfQorPSDemux *demux, gint id, gint type);

/* Creates the demuxer's debug categories when missing; TRUE. */
gboolean pmf_qorps_demux_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_qorps_demux_debug);
PMF_DEBUG_CATEGORY_EXTERN(pmf_qorps_pesfilter_debug);

G_END_DECLS
