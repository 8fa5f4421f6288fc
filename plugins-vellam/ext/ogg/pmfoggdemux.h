/* PmfOggDemux ("oggdemux"): splits an Ogg physical stream into its logical streams over
 * libogg (page sync and CRC). Each mapped logical stream (Vorbis, Theora, Opus, FLAC, Speex)
 * gets a sometimes pad "src_%08x" named by its serial number, with its header packets in
 * "streamheader" caps and sent first; every data packet is one buffer, timed from the granule
 * positions. A chained file's next chain replaces the pads with new ones.
 *
 * The sink pad reads in pull mode when upstream offers ranges: the duration then comes from
 * the last page, and seeks bisect the file on the pages' granule positions. Otherwise it takes
 * what upstream pushes and plays it through.
 *
 * The demuxer base (PmfBaseDemux) activates the sink pad, runs its task, takes the seeks,
 * ends the stream and combines the pads' flows.
 *
 * Threads: parsing runs on the task (pull) or upstream's streaming thread (push) with the sink
 * pad's stream lock held; seeks come from the application thread and take that lock once the
 * task is stopped; queries read fields under the object lock. */
#pragma once

#include <pmf/base/pmfbasedemux.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_OGG_DEMUX (pmf_ogg_demux_get_type())
#define PMF_OGG_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OGG_DEMUX, PmfOggDemux))

typedef struct _PmfOggDemux PmfOggDemux;
typedef struct _PmfOggDemuxClass PmfOggDemuxClass;

struct _PmfOggDemux {
  PmfBaseDemux demux;
};

struct _PmfOggDemuxClass {
  PmfBaseDemuxClass parent_class;
};

GType pmf_ogg_demux_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_ogg_demux_debug);

G_END_DECLS
