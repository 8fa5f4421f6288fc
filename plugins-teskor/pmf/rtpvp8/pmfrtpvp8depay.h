/* PmfRtpVP8Depay: gathers the payloads of the RTP packets of one VP8 frame
 * ("VP8-DRAFT-IETF-01"), without their payload descriptors, and hands the frame on at the
 * packet with the marker bit. Assembly starts at a packet that begins partition 0. Factory
 * name "rtpvp8depay". */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/rtp/pmfbasertpdepayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_VP8_DEPAY (pmf_rtp_vp8_depay_get_type())
#define PMF_RTP_VP8_DEPAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_VP8_DEPAY, PmfRtpVP8Depay))
#define PMF_IS_RTP_VP8_DEPAY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RTP_VP8_DEPAY))

typedef struct _PmfRtpVP8Depay PmfRtpVP8Depay;
typedef struct _PmfRtpVP8DepayClass PmfRtpVP8DepayClass;

/* Fields: streaming thread. */
struct _PmfRtpVP8Depay {
  PmfBaseRTPDepayload parent;

  /*< private >*/
  PmfAdapter *adapter; /* payloads of the frame being assembled */
  gboolean started;    /* a frame start has been seen and assembly is under way */
};

struct _PmfRtpVP8DepayClass {
  PmfBaseRTPDepayloadClass parent_class;
};

GType pmf_rtp_vp8_depay_get_type(void);

/* Registers "rtpvp8depay" with |plugin| and creates its debug category. */
gboolean pmf_rtp_vp8_depay_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtp_vp8_depay_debug);

G_END_DECLS
