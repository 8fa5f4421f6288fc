/* PmfRtpMP1SDepay: takes MPEG-1 system streams out of RTP packets ("MP1S"). Factory name
 * "rtpmp1sdepay". */
#pragma once

#include <pmf/rtp/pmfbasertpdepayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_MP1S_DEPAY (pmf_rtp_mp1s_depay_get_type())
#define PMF_RTP_MP1S_DEPAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_MP1S_DEPAY, PmfRtpMP1SDepay))

typedef struct _PmfRtpMP1SDepay PmfRtpMP1SDepay;
typedef struct _PmfRtpMP1SDepayClass PmfRtpMP1SDepayClass;

struct _PmfRtpMP1SDepay {
  PmfBaseRTPDepayload parent;
};

struct _PmfRtpMP1SDepayClass {
  PmfBaseRTPDepayloadClass parent_class;
};

GType pmf_rtp_mp1s_depay_get_type(void);

/* Registers "rtpmp1sdepay" with |plugin| at rank 128. */
gboolean pmf_rtp_mp1s_depay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
