/* PmfRtpH264Depay: H.264 access units out of RTP packets (RFC 6184, non-interleaved mode),
 * as a byte stream with the parameter sets of "sprop-parameter-sets" before the first one.
 * Factory name "rtph264depay". */
#pragma once

#include <pmf/rtp/pmfbasertpdepayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_H264_DEPAY (pmf_rtp_h264_depay_get_type())
#define PMF_RTP_H264_DEPAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_H264_DEPAY, PmfRtpH264Depay))

typedef struct _PmfRtpH264Depay PmfRtpH264Depay;
typedef struct _PmfRtpH264DepayClass PmfRtpH264DepayClass;

struct _PmfRtpH264Depay {
  PmfBaseRTPDepayload parent;
};

struct _PmfRtpH264DepayClass {
  PmfBaseRTPDepayloadClass parent_class;
};

GType pmf_rtp_h264_depay_get_type(void);

/* Registers "rtph264depay" with |plugin| at rank 128. */
gboolean pmf_rtp_h264_depay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
