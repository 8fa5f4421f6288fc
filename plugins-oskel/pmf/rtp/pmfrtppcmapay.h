/* PmfRtpPcmaPay: puts G.711 A-law audio into RTP packets of payload type 8 at 8000 Hz, whole
 * samples within the MTU. Factory name "rtppcmapay". */
#pragma once

#include <pmf/rtp/pmfbasertpaudiopayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_PCMA_PAY (pmf_rtp_pcma_pay_get_type())
#define PMF_RTP_PCMA_PAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_PCMA_PAY, PmfRtpPcmaPay))

typedef struct _PmfRtpPcmaPay PmfRtpPcmaPay;
typedef struct _PmfRtpPcmaPayClass PmfRtpPcmaPayClass;

struct _PmfRtpPcmaPay {
  PmfBaseRTPAudioPayload parent;
};

struct _PmfRtpPcmaPayClass {
  PmfBaseRTPAudioPayloadClass parent_class;
};

GType pmf_rtp_pcma_pay_get_type(void);

/* Registers "rtppcmapay" with |plugin| at rank 128. */
gboolean pmf_rtp_pcma_pay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
