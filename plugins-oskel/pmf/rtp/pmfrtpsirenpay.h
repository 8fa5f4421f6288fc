/* PmfRTPSirenPay: puts Siren wideband speech (frames of 40 bytes, 20 ms) into RTP packets ("SIREN",
 * 16000 Hz). Factory name "rtpsirenpay". */
#pragma once

#include <pmf/rtp/pmfbasertpaudiopayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_SIREN_PAY (pmf_rtp_siren_pay_get_type())
#define PMF_RTP_SIREN_PAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_SIREN_PAY, PmfRTPSirenPay))

typedef struct _PmfRTPSirenPay PmfRTPSirenPay;
typedef struct _PmfRTPSirenPayClass PmfRTPSirenPayClass;

struct _PmfRTPSirenPay {
  PmfBaseRTPAudioPayload parent;
};

struct _PmfRTPSirenPayClass {
  PmfBaseRTPAudioPayloadClass parent_class;
};

GType pmf_rtp_siren_pay_get_type(void);

/* Registers "rtpsirenpay" with |plugin| at rank 128. */
gboolean pmf_rtp_siren_pay_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtp_siren_pay_debug);

G_END_DECLS
