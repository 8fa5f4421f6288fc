/* PmfRtpVP8Pay: puts VP8 frames into RTP packets of the "VP8-DRAFT-IETF-01" payload format.
 * Each packet carries a payload descriptor (partition index, partition start, a 7-bit picture
 * id) before a piece of the frame; the last packet of a frame has the marker bit. Factory name
 * "rtpvp8pay". */
#pragma once

#include <pmf/rtp/pmfbasertppayload.h>

#include "plugins-teskor/pmf/rtpvp8/vp8frame.h"

G_BEGIN_DECLS

#define PMF_TYPE_RTP_VP8_PAY (pmf_rtp_vp8_pay_get_type())
#define PMF_RTP_VP8_PAY(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_VP8_PAY, PmfRtpVP8Pay))
#define PMF_IS_RTP_VP8_PAY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RTP_VP8_PAY))

typedef enum {
  VP8_PAY_NO_PICTURE_ID = 0,
  VP8_PAY_PICTURE_ID_7BITS = 1,
  VP8_PAY_PICTURE_ID_15BITS = 2,
} PictureIDMode;

typedef struct _PmfRtpVP8Pay PmfRtpVP8Pay;
typedef struct _PmfRtpVP8PayClass PmfRtpVP8PayClass;

/* Fields: streaming thread. */
struct _PmfRtpVP8Pay {
  PmfBaseRTPPayload parent;

  /*< private >*/
  gboolean is_keyframe; /* the last parsed frame was a key frame */
  gint n_partitions;    /* of the last parsed frame, partition 0 included */
  guint partition_offset[10];
  guint partition_size[9];
  PictureIDMode picture_id_mode;
  guint16 picture_id; /* picture id of the next frame */
};

struct _PmfRtpVP8PayClass {
  PmfBaseRTPPayloadClass parent_class;
};

GType pmf_rtp_vp8_pay_get_type(void);

/* Registers "rtpvp8pay" with |plugin| and creates its debug category. */
gboolean pmf_rtp_vp8_pay_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtp_vp8_pay_debug);

G_END_DECLS
