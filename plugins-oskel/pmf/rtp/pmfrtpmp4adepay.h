/* PmfRtpMp4aDepay: AAC frames out of MP4A-LATM RTP packets (RFC 3016), raw with the
 * "codec_data" of the caps' "config". Factory name "rtpmp4adepay". */
#pragma once

#include <pmf/rtp/pmfbasertpdepayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_MP4A_DEPAY (pmf_rtp_mp4a_depay_get_type())
#define PMF_RTP_MP4A_DEPAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_MP4A_DEPAY, PmfRtpMp4aDepay))

typedef struct _PmfRtpMp4aDepay PmfRtpMp4aDepay;
typedef struct _PmfRtpMp4aDepayClass PmfRtpMp4aDepayClass;

struct _PmfRtpMp4aDepay {
  PmfBaseRTPDepayload parent;
};

struct _PmfRtpMp4aDepayClass {
  PmfBaseRTPDepayloadClass parent_class;
};

GType pmf_rtp_mp4a_depay_get_type(void);

/* Registers "rtpmp4adepay" with |plugin| at rank 128. */
gboolean pmf_rtp_mp4a_depay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
