/* PmfRtpAsfDepay ("rtpasfdepay"): ASF streams out of RTP ("X-ASF-PF"). The caps' "config" (the
 * SDP's base64-coded ASF header) goes out first, with the data object's start added when it
 * came without it; then every data packet the payloads carry, whole or joined from fragments,
 * brought back to the header's fixed packet size (or the caps' "maxps") when the sender left
 * its padding out. The source caps are "video/x-ms-asf", which an ASF demuxer reads as a file.
 *
 * Threads: the base class's streaming thread. */
#pragma once

#include <pmf/rtp/pmfbasertpdepayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_ASF_DEPAY (pmf_rtp_asf_depay_get_type())
#define PMF_RTP_ASF_DEPAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_ASF_DEPAY, PmfRtpAsfDepay))

typedef struct _PmfRtpAsfDepay PmfRtpAsfDepay;
typedef struct _PmfRtpAsfDepayClass PmfRtpAsfDepayClass;

struct _PmfRtpAsfDepay {
  PmfBaseRTPDepayload depayload;

  /*< private >*/
  gpointer state; /* the streaming thread's: header, packet size, assembler */
};

struct _PmfRtpAsfDepayClass {
  PmfBaseRTPDepayloadClass parent_class;
};

GType pmf_rtp_asf_depay_get_type(void);

G_END_DECLS
