/* PmfRTSPSrc: receives the streams of an RTSP server's media ("location"): OPTIONS, DESCRIBE
 * (SDP), SETUP of each stream over UDP or else interleaved on the connection ("protocols"),
 * PLAY, keep-alive requests and TEARDOWN, the RTP through an inner pmfrtpbin with "latency".
 * Each received stream comes out on a sometimes pad "recv_rtp_src_%u_%u_%u" (stream, SSRC,
 * payload type) with the caps of its SDP section; a BYE or the end of the connection ends the
 * streams. Factory name "rtspsrc". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTSP_SRC (pmf_rtsp_src_get_type())
#define PMF_RTSP_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTSP_SRC, PmfRTSPSrc))

typedef struct _PmfRTSPSrc PmfRTSPSrc;
typedef struct _PmfRTSPSrcClass PmfRTSPSrcClass;

struct _PmfRTSPSrc {
  PmfBin parent;
};

struct _PmfRTSPSrcClass {
  PmfBinClass parent_class;
};

GType pmf_rtsp_src_get_type(void);

/* The transports "protocols" allows (flags "PmfRTSPLowerTrans"). */
typedef enum {
  PMF_RTSP_LOWER_TRANS_UDP = (1 << 0),
  PMF_RTSP_LOWER_TRANS_UDP_MCAST = (1 << 1),
  PMF_RTSP_LOWER_TRANS_TCP = (1 << 2),
} PmfRTSPLowerTrans;

GType pmf_rtsp_lower_trans_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtsp_src_debug);

G_END_DECLS
