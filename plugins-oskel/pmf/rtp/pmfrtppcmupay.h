/* PmfRtpPcmuPay: puts G.711 mu-law audio into RTP packets of payload type 0 at 8000 Hz, whole
 * samples within the MTU. Factory name "rtppcmupay". */
#pragma once

#include <pmf/rtp/pmfbasertpaudiopayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_PCMU_PAY (pmf_rtp_pcmu_pay_get_type())
#define PMF_RTP_PCMU_PAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_PCMU_PAY, PmfRtpPcmuPay))

typedef struct _PmfRtpPcmuPay PmfRtpPcmuPay;
typedef struct _PmfRtpPcmuPayClass PmfRtpPcmuPayClass;

struct _PmfRtpPcmuPay {
  PmfBaseRTPAudioPayload parent;
};

struct _PmfRtpPcmuPayClass {
  PmfBaseRTPAudioPayloadClass parent_class;
};

GType pmf_rtp_pcmu_pay_get_type(void);

/* Registers "rtppcmupay" with |plugin| at rank 128. */
gboolean pmf_rtp_pcmu_pay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
