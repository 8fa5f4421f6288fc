/* PmfSDPDemux: a bin that reads an SDP session description and receives the RTP sessions it
 * describes: per media a "udpsrc" for RTP and one for RTCP (joining the group of a multicast
 * address), a "udpsink" sending RTCP back, all through an inner "pmfrtpbin"; each received
 * stream leaves on a sometimes pad "stream%u". A BYE of a stream's sender, or "timeout"
 * without data, ends the stream. Factory name "sdpdemux". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_SDP_DEMUX (pmf_sdp_demux_get_type())
#define PMF_SDP_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SDP_DEMUX, PmfSDPDemux))

typedef struct _PmfSDPDemux PmfSDPDemux;
typedef struct _PmfSDPDemuxClass PmfSDPDemuxClass;

/* All state is in the private part, guarded as it says. */
struct _PmfSDPDemux {
  PmfBin bin;
};

struct _PmfSDPDemuxClass {
  PmfBinClass parent_class;
};

GType pmf_sdp_demux_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_sdp_demux_debug);

G_END_DECLS
