/* PmfRTPDTMFSrc: a live source of RFC 4733 telephone-event packets. The upstream events
 * "dtmf-event" that start and stop a dtmfsrc key start and stop an event here: its first
 * packet carries the marker, every 50 ms a packet reports the duration so far under the
 * event's RTP timestamp, and the stop sends the end packet. The first and the end packets are
 * sent "packet-redundancy" times. "pt", "ssrc" (G_MAXUINT: random) and "clock-rate" are taken
 * when the element starts. Factory name "rtpdtmfsrc". */
#pragma once

#include <pmf/base/pmfbasesrc.h>

G_BEGIN_DECLS

typedef struct _PmfRTPDTMFSrc PmfRTPDTMFSrc;
typedef struct _PmfRTPDTMFSrcClass PmfRTPDTMFSrcClass;

#define PMF_TYPE_RTP_DTMF_SRC (pmf_rtp_dtmf_src_get_type())
#define PMF_RTP_DTMF_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_DTMF_SRC, PmfRTPDTMFSrc))

struct _PmfRTPDTMFSrc {
  PmfBaseSrc parent;
};

struct _PmfRTPDTMFSrcClass {
  PmfBaseSrcClass parent_class;
};

GType pmf_rtp_dtmf_src_get_type(void);

/* Registers "rtpdtmfsrc" with |plugin|. */
gboolean pmf_rtp_dtmf_src_plugin_init(PmfPlugin *plugin);

G_END_DECLS
