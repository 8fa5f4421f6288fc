/* PmfRTPSirenDepay: takes Siren audio out of RTP packets. Factory name "rtpsirendepay". */
#pragma once

#include <pmf/rtp/pmfbasertpdepayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_SIREN_DEPAY (pmf_rtp_siren_depay_get_type())
#define PMF_RTP_SIREN_DEPAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_SIREN_DEPAY, PmfRTPSirenDepay))

typedef struct _PmfRTPSirenDepay PmfRTPSirenDepay;
typedef struct _PmfRTPSirenDepayClass PmfRTPSirenDepayClass;

struct _PmfRTPSirenDepay {
  PmfBaseRTPDepayload parent;
};

struct _PmfRTPSirenDepayClass {
  PmfBaseRTPDepayloadClass parent_class;
};

GType pmf_rtp_siren_depay_get_type(void);

/* Registers "rtpsirendepay" with |plugin| at rank 128. */
gboolean pmf_rtp_siren_depay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
