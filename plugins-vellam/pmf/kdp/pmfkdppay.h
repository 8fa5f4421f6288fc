/* PmfKDPPay: writes its input as a KDP stream (docs/kdp.md). Before the first buffer, and
 * again after new caps or a new segment, it sends a caps packet and a segment packet and
 * names them "streamheader" in its output caps; then a packet for each buffer (with the
 * buffer's timestamp and duration) and for each event that travels with the data.
 * "crc-header" and "crc-payload" choose the CRCs the packets carry. Factory name "kdppay". */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_KDP_PAY (pmf_kdp_pay_get_type())
#define PMF_KDP_PAY(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_KDP_PAY, PmfKDPPay))

typedef struct _PmfKDPPay PmfKDPPay;
typedef struct _PmfKDPPayClass PmfKDPPayClass;

struct _PmfKDPPay {
  PmfElement parent;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  gboolean crc_header PMF_GUARDED_BY(pmf::object_lock(this));  /* "crc-header" */
  gboolean crc_payload PMF_GUARDED_BY(pmf::object_lock(this)); /* "crc-payload" */
  /* The streaming thread's: */
  PmfCaps *caps;            /* the input caps last seen, or NULL */
  PmfEvent *segment;        /* the last segment event, or NULL */
  gboolean headers_pending; /* the stream headers are to be sent before the next buffer */
  PmfCaps *src_caps;        /* the output caps with the stream headers, or NULL */
};

struct _PmfKDPPayClass {
  PmfElementClass parent_class;
};

GType pmf_kdp_pay_get_type(void);

/* Creates the element's debug category and registers "kdppay"; whether it registered. */
gboolean pmf_kdp_pay_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_kdp_pay_debug);

G_END_DECLS
