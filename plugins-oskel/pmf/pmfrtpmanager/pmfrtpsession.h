/* PmfRtpSession: one RTP session (RFC 3550). Received RTP passes "recv_rtp_sink" to
 * "recv_rtp_src" and is counted per source; received RTCP ("recv_rtcp_sink") updates the
 * sources; sent RTP passes "send_rtp_sink" to "send_rtp_src" and makes this session's own
 * source a sender; "send_rtcp_src" carries the session's SR or RR, SDES CNAME and BYE
 * compounds, sent at randomised intervals while PLAYING. Factory name "pmfrtpsession". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_SESSION (pmf_rtp_session_get_type())
#define PMF_RTP_SESSION(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_SESSION, PmfRtpSession))
#define PMF_IS_RTP_SESSION(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RTP_SESSION))

typedef struct _PmfRtpSession PmfRtpSession;
typedef struct _PmfRtpSessionClass PmfRtpSessionClass;

struct _PmfRtpSession {
  PmfElement parent;
};

struct _PmfRtpSessionClass {
  PmfElementClass parent_class;
};

GType pmf_rtp_session_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtp_session_debug);

G_END_DECLS
