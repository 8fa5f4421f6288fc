/* PmfAVDemux: container demuxers over libavformat, one element type per container of a fixed
 * table ("qtdemux", "matroskademux", "avidemux", "flvdemux", "asfdemux", "rmdemux",
 * "aiffparse"), which the container modules
 * register under those factory names.
 *
 * Each element reads its sink pad in pull mode when upstream offers ranges (seekable), else
 * takes what upstream pushes (played through; a file that needs seeking back, such as an MP4
 * with its index at the end, ends in an error that says so). It adds a sometimes pad per
 * stream it can map, "video_%02d", "audio_%02d" or "subtitle_%02d" in stream order, then
 * signals no-more-pads, and pushes one buffer per packet with libavformat's bytes; an audio
 * packet that libavformat marks as ending in padding (Matroska's DiscardPadding) carries it as
 * its buffer's end trim (pmf/audio/endtrim.h).
 *
 * The element is a PmfBaseDemux: in pull mode the base's task reads and pushes and the base
 * takes seeks and the time queries; in push mode the element's own task reads what upstream
 * pushes, holding that task's lock, and seeks are refused. Queries read fields under the
 * object lock. */
#pragma once

#include <pmf/base/pmfbasedemux.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_AV_DEMUX (pmf_av_demux_get_type())
#define PMF_AV_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AV_DEMUX, PmfAVDemux))
#define PMF_IS_AV_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AV_DEMUX))

typedef struct _PmfAVDemux PmfAVDemux;
typedef struct _PmfAVDemuxClass PmfAVDemuxClass;

struct _PmfAVDemux {
  PmfBaseDemux parent;
};

struct _PmfAVDemuxClass {
  PmfBaseDemuxClass parent_class;

  /*< private >*/
  gconstpointer container; /* the table row of the subclass */
};

/* The abstract type every demuxer of the table derives from. */
GType pmf_av_demux_get_type(void);

/* The element types of the table, registered on the first call. */
GType pmf_av_demux_qtdemux_get_type(void);
GType pmf_av_demux_matroskademux_get_type(void);
GType pmf_av_demux_avidemux_get_type(void);
GType pmf_av_demux_flvdemux_get_type(void);
GType pmf_av_demux_asfdemux_get_type(void);
GType pmf_av_demux_rmdemux_get_type(void);
GType pmf_av_demux_aiffparse_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_av_demux_debug);

G_END_DECLS
