/* PmfBaseRTPPayload: the base class of RTP payloaders. It owns the RTP session facts of one
 * stream: payload type, SSRC, the random or configured bases of sequence numbers and RTP
 * timestamps, and the MTU. A subclass says what it sends (pmf_basertppayload_set_options,
 * pmf_basertppayload_set_outcaps from its set_caps) and cuts each input buffer into packets
 * of at most "mtu" bytes, made with pmf_rtp_buffer_new_allocate and handed to
 * pmf_basertppayload_push or, as groups of header and payload, pmf_basertppayload_push_list;
 * those stamp each packet's payload type, SSRC, sequence number and RTP timestamp (from the
 * packet's running time and the clock rate) and push it.
 *
 * Properties: "mtu" (28 .. G_MAXUINT, 1400), "pt" (0 .. 0x80, 96), "ssrc" (-1 random),
 * "timestamp-offset" (-1 random), "seqnum-offset" (-1 random), "max-ptime" (-1 none),
 * "min-ptime" (0), read-only "timestamp" and "seqnum" (of the last packet pushed).
 *
 * Threads: set_caps, handle_buffer and the pushes run in the streaming thread; the properties
 * are read there and written by the application before streaming. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_BASE_RTP_PAYLOAD (pmf_basertppayload_get_type())
#define PMF_BASE_RTP_PAYLOAD(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_RTP_PAYLOAD, PmfBaseRTPPayload))
#define PMF_BASE_RTP_PAYLOAD_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_RTP_PAYLOAD, PmfBaseRTPPayloadClass))
#define PMF_BASE_RTP_PAYLOAD_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_RTP_PAYLOAD, PmfBaseRTPPayloadClass))
#define PMF_IS_BASE_RTP_PAYLOAD(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_RTP_PAYLOAD))

#define PMF_BASE_RTP_PAYLOAD_SINKPAD(payload) (PMF_BASE_RTP_PAYLOAD(payload)->sinkpad)
#define PMF_BASE_RTP_PAYLOAD_SRCPAD(payload) (PMF_BASE_RTP_PAYLOAD(payload)->srcpad)
#define PMF_BASE_RTP_PAYLOAD_PT(payload) (PMF_BASE_RTP_PAYLOAD(payload)->pt)
#define PMF_BASE_RTP_PAYLOAD_MTU(payload) (PMF_BASE_RTP_PAYLOAD(payload)->mtu)

typedef struct _PmfBaseRTPPayload PmfBaseRTPPayload;
typedef struct _PmfBaseRTPPayloadClass PmfBaseRTPPayloadClass;

/* Fields: streaming thread, and the application before streaming. */
struct _PmfBaseRTPPayload {
  PmfElement element;

  /*< protected >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  guint32 ts_base;     /* RTP time of running time 0 */
  guint16 seqnum_base; /* sequence number of the first packet */

  gchar *media;         /* "audio", "video", ... */
  gchar *encoding_name; /* the RTP encoding name */
  gboolean dynamic;     /* the payload type is dynamic (96 .. 127), negotiated downstream */
  guint32 clock_rate;   /* RTP clock rate in Hz */

  gint32 ts_offset;     /* "timestamp-offset"; -1: random */
  guint32 timestamp;    /* RTP time of the last packet */
  gint16 seqnum_offset; /* "seqnum-offset"; -1: random */
  guint16 seqnum;       /* sequence number of the last packet */
  gint64 max_ptime;     /* "max-ptime", nanoseconds; -1: none */
  guint pt;             /* "pt": the payload type */
  guint ssrc;           /* "ssrc"; (guint) -1: random */
  guint current_ssrc;   /* the SSRC in use */
  guint mtu;            /* "mtu": the largest packet, header included */

  PmfSegment segment; /* of the input, for running times */

  guint64 min_ptime; /* "min-ptime", nanoseconds */

  /*< private >*/
  gpointer priv;
  gpointer _pmf_reserved[4];
};

struct _PmfBaseRTPPayloadClass {
  PmfElementClass parent_class;

  /* The input caps: set the options and the output caps. Streaming thread. */
  gboolean (*set_caps)(PmfBaseRTPPayload *payload, PmfCaps *caps);
  /* One input buffer (transfer full): packetise it and push the packets. */
  PmfFlowReturn (*handle_buffer)(PmfBaseRTPPayload *payload, PmfBuffer *buffer);
  /* An event reaching the sink pad (transfer none); TRUE when the subclass handled it and
   * took it over, FALSE to let the base class handle it as usual. */
  gboolean (*handle_event)(PmfPad *pad, PmfEvent *event);
  /* The caps the sink pad offers; NULL: its template caps. */
  PmfCaps *(*get_caps)(PmfBaseRTPPayload *payload, PmfPad *pad);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_basertppayload_get_type(void);

/* Sets what the stream is: |media|, whether the payload type is |dynamic|, the
 * |encoding_name| and the |clock_rate|. */
void pmf_basertppayload_set_options(PmfBaseRTPPayload *payload, const gchar *media,
                                    gboolean dynamic, const gchar *encoding_name,
                                    guint32 clock_rate);
/* Sets the output caps: "application/x-rtp" with "media", "payload", "clock-rate",
 * "encoding-name", "ssrc", "clock-base" and "seqnum-base", then the fields given as
 * name, GType, value ... NULL. A dynamic payload type is taken from downstream when the peer
 * fixes it. Returns whether the source pad took the caps. */
gboolean pmf_basertppayload_set_outcaps(PmfBaseRTPPayload *payload, const gchar *fieldname, ...);
/* Whether a packet of |size| bytes or |duration| nanoseconds is as large as the MTU or
 * "max-ptime" allow. */
gboolean pmf_basertppayload_is_filled(PmfBaseRTPPayload *payload, guint size,
                                      PmfClockTime duration);
/* Stamps the packet |buffer| (transfer full) and pushes it on the source pad. */
PmfFlowReturn pmf_basertppayload_push(PmfBaseRTPPayload *payload, PmfBuffer *buffer);
/* Stamps every group of |list| (transfer full; the first buffer of each group is the RTP
 * header) and pushes the list. The RTP time comes from the first group's header buffer. */
PmfFlowReturn pmf_basertppayload_push_list(PmfBaseRTPPayload *payload, PmfBufferList *list);

G_END_DECLS
