/* PmfRtpMp4aPay: AAC frames in RTP as MP4A-LATM (RFC 3016), with the "config" of the caps
 * made from the stream's AudioSpecificConfig ("codec_data" of raw AAC, or the ADTS header).
 * Factory name "rtpmp4apay". */
#pragma once

#include <pmf/rtp/pmfbasertppayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_MP4A_PAY (pmf_rtp_mp4a_pay_get_type())
#define PMF_RTP_MP4A_PAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_MP4A_PAY, PmfRtpMp4aPay))

typedef struct _PmfRtpMp4aPay PmfRtpMp4aPay;
typedef struct _PmfRtpMp4aPayClass PmfRtpMp4aPayClass;

struct _PmfRtpMp4aPay {
  PmfBaseRTPPayload parent;
  /*< private >*/
  gboolean adts;       /* the streaming thread's: frames come with ADTS headers */
  gboolean configured; /* the streaming thread's: the output caps are set */
};

struct _PmfRtpMp4aPayClass {
  PmfBaseRTPPayloadClass parent_class;
};

GType pmf_rtp_mp4a_pay_get_type(void);

/* Registers "rtpmp4apay" with |plugin| at rank 128. */
gboolean pmf_rtp_mp4a_pay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
