/* PmfRtpPcmaDepay: takes G.711 A-law audio out of RTP packets ("PCMA"). Factory name
 * "rtppcmadepay". */
#pragma once

#include <pmf/rtp/pmfbasertpdepayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_PCMA_DEPAY (pmf_rtp_pcma_depay_get_type())
#define PMF_RTP_PCMA_DEPAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_PCMA_DEPAY, PmfRtpPcmaDepay))

typedef struct _PmfRtpPcmaDepay PmfRtpPcmaDepay;
typedef struct _PmfRtpPcmaDepayClass PmfRtpPcmaDepayClass;

struct _PmfRtpPcmaDepay {
  PmfBaseRTPDepayload parent;
};

struct _PmfRtpPcmaDepayClass {
  PmfBaseRTPDepayloadClass parent_class;
};

GType pmf_rtp_pcma_depay_get_type(void);

/* Registers "rtppcmadepay" with |plugin| at rank 128. */
gboolean pmf_rtp_pcma_depay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
