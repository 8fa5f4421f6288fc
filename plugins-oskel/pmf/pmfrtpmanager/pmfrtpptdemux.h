/* PmfRtpPtDemux: splits the RTP packets of one source by payload type onto the sometimes pads
 * "src_%d". The caps of a payload type come from "request-pt-map" (payload type), else from
 * the sink pad's caps; "new-payload-type" (payload type, pad) follows a new pad and
 * "payload-type-change" (payload type) a change of type. Factory name "pmfrtpptdemux". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_PT_DEMUX (pmf_rtp_pt_demux_get_type())
#define PMF_RTP_PT_DEMUX(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_PT_DEMUX, PmfRtpPtDemux))

typedef struct _PmfRtpPtDemux PmfRtpPtDemux;
typedef struct _PmfRtpPtDemuxClass PmfRtpPtDemuxClass;

struct _PmfRtpPtDemux {
  PmfElement parent;
  /*< private >*/
  PmfPad *sinkpad; /* set at init */
  gint last_pt;    /* the streaming thread's; -1: none yet */
};

struct _PmfRtpPtDemuxClass {
  PmfElementClass parent_class;
};

GType pmf_rtp_pt_demux_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtp_pt_demux_debug);

G_END_DECLS
