/* PmfRtpSsrcDemux: splits the RTP packets of a session by their SSRC onto the sometimes pads
 * "src_%d", and RTCP by the SSRC of its first report onto "rtcp_src_%d"; signals
 * "new-ssrc-pad" (SSRC, pad) once the pads of a new SSRC are there. Factory name
 * "pmfrtpssrcdemux". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_SSRC_DEMUX (pmf_rtp_ssrc_demux_get_type())
#define PMF_RTP_SSRC_DEMUX(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_SSRC_DEMUX, PmfRtpSsrcDemux))

typedef struct _PmfRtpSsrcDemux PmfRtpSsrcDemux;
typedef struct _PmfRtpSsrcDemuxClass PmfRtpSsrcDemuxClass;

struct _PmfRtpSsrcDemux {
  PmfElement parent;
  /*< private >*/
  PmfPad *sinkpad;      /* set at init */
  PmfPad *rtcp_sinkpad; /* set at init */
};

struct _PmfRtpSsrcDemuxClass {
  PmfElementClass parent_class;
};

GType pmf_rtp_ssrc_demux_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtp_ssrc_demux_debug);

G_END_DECLS
