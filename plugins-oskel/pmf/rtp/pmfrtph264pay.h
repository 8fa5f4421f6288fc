/* PmfRtpH264Pay: H.264 access units in RTP packets (RFC 6184, non-interleaved mode: single
 * NAL units, STAP-A, FU-A), the marker on the last packet of each access unit, and
 * "sprop-parameter-sets" and "profile-level-id" in the caps. Factory name "rtph264pay". */
#pragma once

#include <pmf/rtp/pmfbasertppayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_H264_PAY (pmf_rtp_h264_pay_get_type())
#define PMF_RTP_H264_PAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_H264_PAY, PmfRtpH264Pay))

typedef struct _PmfRtpH264Pay PmfRtpH264Pay;
typedef struct _PmfRtpH264PayClass PmfRtpH264PayClass;

struct _PmfRtpH264Pay {
  PmfBaseRTPPayload parent;
};

struct _PmfRtpH264PayClass {
  PmfBaseRTPPayloadClass parent_class;
};

GType pmf_rtp_h264_pay_get_type(void);

/* Registers "rtph264pay" with |plugin| at rank 128. */
gboolean pmf_rtp_h264_pay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
