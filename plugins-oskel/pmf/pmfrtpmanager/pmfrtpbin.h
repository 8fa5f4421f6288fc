/* PmfRtpBin: RTP sessions with RTCP, each made of a pmfrtpsession, a pmfrtpssrcdemux and, per
 * received source, a pmfrtpjitterbuffer and a pmfrtpptdemux. Request pads
 * "send_rtp_sink_%d" (which brings "send_rtp_src_%d"), "send_rtcp_src_%d",
 * "recv_rtp_sink_%d", "recv_rtcp_sink_%d"; sometimes pads "recv_rtp_src_%d_%u_%u" (session,
 * SSRC, payload type) for each received stream, of the template "recv_rtp_src_%s". Factory name
 * "pmfrtpbin". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_BIN (pmf_rtp_bin_get_type())
#define PMF_RTP_BIN(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_BIN, PmfRtpBin))

typedef struct _PmfRtpBin PmfRtpBin;
typedef struct _PmfRtpBinClass PmfRtpBinClass;

struct _PmfRtpBin {
  PmfBin parent;
};

struct _PmfRtpBinClass {
  PmfBinClass parent_class;
};

GType pmf_rtp_bin_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtp_bin_debug);

G_END_DECLS
