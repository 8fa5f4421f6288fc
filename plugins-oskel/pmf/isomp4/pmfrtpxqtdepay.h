/* PmfRtpXQTDepay ("rtpxqtdepay"): QuickTime media carried in RTP with the generic QuickTime
 * payload format (encoding names "X-QT" and "X-QUICKTIME"). The payload description that
 * packets carry gives the source caps from its sample description (H.264 with its avcC, AAC
 * with its decoder configuration, JPEG); packets of packing scheme 3 are joined into one sample
 * up to the marker, those of scheme 1 go out as they come. Samples without the sync flag are
 * delta units; data before the first description is dropped, and so is a sample that lost a
 * packet (one packet at least was lost between two of the same RTP time).
 *
 * Threads: the base class's streaming thread. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/rtp/pmfbasertpdepayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_XQT_DEPAY (pmf_rtp_xqt_depay_get_type())
#define PMF_RTP_XQT_DEPAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_XQT_DEPAY, PmfRtpXQTDepay))

typedef struct _PmfRtpXQTDepay PmfRtpXQTDepay;
typedef struct _PmfRtpXQTDepayClass PmfRtpXQTDepayClass;

struct _PmfRtpXQTDepay {
  PmfBaseRTPDepayload depayload;

  /*< private >*/
  /* streaming thread */
  PmfAdapter *adapter; /* the sample being joined */
  guint32 timestamp;   /* its RTP time */
  gboolean sync;       /* whether it is a sync sample */
  gboolean have_caps;  /* a description gave the source caps */
  gboolean dropping;   /* a packet of the sample at |last_timestamp| was lost */
  guint32 last_timestamp;
  gboolean have_last;
};

struct _PmfRtpXQTDepayClass {
  PmfBaseRTPDepayloadClass parent_class;
};

GType pmf_rtp_xqt_depay_get_type(void);

G_END_DECLS
