/* PmfRtpDTMFDepay: RFC 4733 telephone-event packets back to DTMF tones. Each event (one RTP
 * timestamp) sounds for the duration its packets report: a packet reporting a longer duration
 * than heard so far adds the missing samples, a repeated or older one adds nothing. The tone is
 * 16-bit mono audio at the RTP clock rate; its length is rounded up to a multiple of
 * "unit-time" ms and cut at "max-duration" ms (0: neither). Codes above 15 (other telephone
 * events) are not sounded. Factory name "rtpdtmfdepay". */
#pragma once

#include <pmf/rtp/pmfbasertpdepayload.h>

G_BEGIN_DECLS

typedef struct _PmfRtpDTMFDepay PmfRtpDTMFDepay;
typedef struct _PmfRtpDTMFDepayClass PmfRtpDTMFDepayClass;

#define PMF_TYPE_RTP_DTMF_DEPAY (pmf_rtp_dtmf_depay_get_type())
#define PMF_RTP_DTMF_DEPAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_DTMF_DEPAY, PmfRtpDTMFDepay))

struct _PmfRtpDTMFDepay {
  PmfBaseRTPDepayload parent;
};

struct _PmfRtpDTMFDepayClass {
  PmfBaseRTPDepayloadClass parent_class;
};

GType pmf_rtp_dtmf_depay_get_type(void);

/* Registers "rtpdtmfdepay" with |plugin|. */
gboolean pmf_rtp_dtmf_depay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
