/* PmfRTPDec: passes RTP packets on with their caps, dropping those that are not valid RTP
 * (counted in "invalid-packets"). When the SSRC or the payload type of the packets changes it
 * posts an element message "rtp-stream-change" with the new "ssrc" and "payload-type" and the
 * "previous-ssrc" and "previous-payload-type" (all unsigned integers). Factory name
 * "rtpdec". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_DEC (pmf_rtp_dec_get_type())
#define PMF_RTP_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_DEC, PmfRTPDec))

typedef struct _PmfRTPDec PmfRTPDec;
typedef struct _PmfRTPDecClass PmfRTPDecClass;

struct _PmfRTPDec {
  PmfElement parent;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  guint64 invalid_packets; /* "invalid-packets", object lock */
  /* The streaming thread's: the SSRC and payload type of the last packet, once one came. */
  gboolean have_last;
  guint32 last_ssrc;
  guint8 last_pt;
};

struct _PmfRTPDecClass {
  PmfElementClass parent_class;
};

GType pmf_rtp_dec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtp_dec_debug);

G_END_DECLS
