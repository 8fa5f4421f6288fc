/* PmfRtpPcmuDepay: takes G.711 mu-law audio out of RTP packets ("PCMU"). Factory name
 * "rtppcmudepay". */
#pragma once

#include <pmf/rtp/pmfbasertpdepayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_PCMU_DEPAY (pmf_rtp_pcmu_depay_get_type())
#define PMF_RTP_PCMU_DEPAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_PCMU_DEPAY, PmfRtpPcmuDepay))

typedef struct _PmfRtpPcmuDepay PmfRtpPcmuDepay;
typedef struct _PmfRtpPcmuDepayClass PmfRtpPcmuDepayClass;

struct _PmfRtpPcmuDepay {
  PmfBaseRTPDepayload parent;
};

struct _PmfRtpPcmuDepayClass {
  PmfBaseRTPDepayloadClass parent_class;
};

GType pmf_rtp_pcmu_depay_get_type(void);

/* Registers "rtppcmudepay" with |plugin| at rank 128. */
gboolean pmf_rtp_pcmu_depay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
