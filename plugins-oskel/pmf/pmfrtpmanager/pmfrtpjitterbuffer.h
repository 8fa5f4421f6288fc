/* PmfRtpJitterBuffer: holds RTP packets of one source up to "latency" milliseconds to put
 * them back in sequence order; drops duplicates and packets that come after their turn,
 * counts the ones that never came and marks the packet after such a gap DISCONT. Output
 * timestamps come from the unwrapped RTP time, anchored at the first packet's arrival and
 * corrected for the drift between sender and receiver clocks. Factory name
 * "pmfrtpjitterbuffer". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_JITTER_BUFFER (pmf_rtp_jitter_buffer_get_type())
#define PMF_RTP_JITTER_BUFFER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_JITTER_BUFFER, PmfRtpJitterBuffer))

typedef struct _PmfRtpJitterBuffer PmfRtpJitterBuffer;
typedef struct _PmfRtpJitterBufferClass PmfRtpJitterBufferClass;

struct _PmfRtpJitterBuffer {
  PmfElement parent;
  /*< private >*/
  PmfPad *sinkpad; /* set at init */
  PmfPad *srcpad;  /* set at init */
};

struct _PmfRtpJitterBufferClass {
  PmfElementClass parent_class;
};

GType pmf_rtp_jitter_buffer_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtp_jitter_buffer_debug);

G_END_DECLS
