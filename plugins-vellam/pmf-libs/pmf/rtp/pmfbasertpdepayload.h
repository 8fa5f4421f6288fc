/* PmfBaseRTPDepayload: the base class of RTP depayloaders. Its sink pad takes RTP packets:
 * invalid ones are dropped with a warning; a packet after a gap in the sequence numbers (or
 * after a flush) is marked DISCONT before the subclass sees it. The subclass's process turns
 * each packet into output (or nothing); the base class stamps that output, when it has no
 * time of its own, with the packet's time or, when packets come without times, with the
 * RTP time since the first packet at the clock rate; puts the source pad's caps on it; and
 * pushes it after a time segment.
 *
 * Threads: the streaming thread. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_BASE_RTP_DEPAYLOAD (pmf_base_rtp_depayload_get_type())
#define PMF_BASE_RTP_DEPAYLOAD(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_RTP_DEPAYLOAD, PmfBaseRTPDepayload))
#define PMF_BASE_RTP_DEPAYLOAD_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_RTP_DEPAYLOAD, PmfBaseRTPDepayloadClass))
#define PMF_BASE_RTP_DEPAYLOAD_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_RTP_DEPAYLOAD, PmfBaseRTPDepayloadClass))
#define PMF_IS_BASE_RTP_DEPAYLOAD(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_RTP_DEPAYLOAD))

#define PMF_BASE_RTP_DEPAYLOAD_SINKPAD(depayload) (PMF_BASE_RTP_DEPAYLOAD(depayload)->sinkpad)
#define PMF_BASE_RTP_DEPAYLOAD_SRCPAD(depayload) (PMF_BASE_RTP_DEPAYLOAD(depayload)->srcpad)

typedef struct _PmfBaseRTPDepayload PmfBaseRTPDepayload;
typedef struct _PmfBaseRTPDepayloadClass PmfBaseRTPDepayloadClass;

/* Fields: streaming thread. */
struct _PmfBaseRTPDepayload {
  PmfElement parent;

  /*< protected >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  guint32 clock_rate; /* RTP clock rate, set by the subclass (or from "clock-rate") */
  PmfSegment segment; /* of the input */
  gboolean need_newsegment;

  /*< private >*/
  gboolean have_seq;     /* a packet has been seen since start or flush */
  guint16 last_seq;      /* its sequence number */
  gboolean discont;      /* the next packet starts after a gap or a flush */
  gboolean have_base;    /* base_rtptime is set */
  guint64 base_rtptime;  /* extended RTP time of the first packet */
  guint64 ext_rtptime;   /* extended RTP time of the last packet */
  PmfClockTime cur_time; /* time of the packet being processed, or none */
  gboolean out_discont;  /* the next output follows a discontinuity of the input */
  gpointer _pmf_reserved[4];
};

struct _PmfBaseRTPDepayloadClass {
  PmfElementClass parent_class;

  /* The input caps; FALSE refuses them. Streaming thread. */
  gboolean (*set_caps)(PmfBaseRTPDepayload *filter, PmfCaps *caps);
  /* One packet (transfer none: the base class keeps and drops it); returns output
   * (transfer full) or NULL. */
  PmfBuffer *(*process)(PmfBaseRTPDepayload *base, PmfBuffer *in);
  /* An event reaching the sink pad (transfer full); NULL: the base class's handling. */
  gboolean (*handle_event)(PmfBaseRTPDepayload *filter, PmfEvent *event);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_base_rtp_depayload_get_type(void);

/* Stamps |out_buf| (transfer full) as output of the packet being processed and pushes it;
 * for subclasses that make more than one output per packet. */
PmfFlowReturn pmf_base_rtp_depayload_push(PmfBaseRTPDepayload *filter, PmfBuffer *out_buf);

G_END_DECLS
