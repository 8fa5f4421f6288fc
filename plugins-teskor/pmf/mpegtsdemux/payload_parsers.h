/* Key-frame detection in the payload of one transport packet of a video PID: MPEG-2 video (a
 * group of pictures or an I picture) and H.264 byte streams (an IDR slice, an I or SI slice).
 * A start-code scan state carried between packets finds start codes split over two. */
#pragma once

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"

G_BEGIN_DECLS

/* |state|: all ones when no start code is pending. Both set |*need_more| to FALSE and reset
 * |*state| when they reach a decision about a picture or slice; they never set it to TRUE. */
gboolean pmf_tsdemux_has_mpeg2_keyframe(guint32 *state, MpegTSPacketizerPacket *packet,
                                        gboolean *need_more);
gboolean pmf_tsdemux_has_h264_keyframe(guint32 *state, MpegTSPacketizerPacket *packet,
                                       gboolean *need_more);

PMF_DEBUG_CATEGORY_EXTERN(pmf_tsdemux_payload_debug);

G_END_DECLS
