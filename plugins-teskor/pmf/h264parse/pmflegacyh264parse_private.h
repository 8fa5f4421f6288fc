// What the parts of legacyh264parse share: access-unit gathering and source caps
// (pmflegacyh264parse.cpp), output framing and pushing (pmflegacyh264parseoutput.cpp) and
// reverse playback (pmflegacyh264parsereverse.cpp). Streaming thread of the sink pad only.
#pragma once

#include "plugins-teskor/pmf/h264parse/pmflegacyh264parse.h"

#define PMF_CAT_DEFAULT pmf_legacyh264parse_debug

namespace pmf::h264parse {

// Output buffers held back while the picture size is unknown; beyond this many they leave
// without it.
inline constexpr guint kMaxDelayedBuffers = 64;

// Gathers |unit| (transfer full): returns the unit in the output framing, or in access-unit
// mode a whole access unit once complete (transfer full), else NULL. |next| holds the first
// bytes of the unit that follows (NULL when none is known); |start| tells whether a picture
// starts (or an access unit completes) with what is returned.
PmfBuffer *push_nal(PmfH264Parse *h, PmfBuffer *unit, const guint8 *next, guint next_size,
                    gboolean *start);

// Brings src_caps up to date with the stored parameter sets, starting from |caps| (transfer
// none, may be NULL) when there are none yet.
void update_src_caps(PmfH264Parse *h, PmfCaps *caps);

// The unit in the output framing (the caller's reference passes to it); its metadata is
// writable.
PmfBuffer *write_nal_prefix(PmfH264Parse *h, PmfBuffer *unit);
// A new buffer holding the stored unit |stored| (transfer none; 00 00 00 01 and the NAL
// unit) in the output framing, or NULL when its length does not fit the output's prefix.
PmfBuffer *frame_stored_unit(PmfH264Parse *h, PmfBuffer *stored);
// Pushes one output buffer (transfer full) behind a pending segment, held events, delayed
// buffers, codec-data units and due parameter sets.
PmfFlowReturn push_buffer(PmfH264Parse *h, PmfBuffer *buffer);
// Pushes a copy of the stored unit |unit| (transfer none) in the output framing with |ts|.
PmfFlowReturn push_codec_buffer(PmfH264Parse *h, PmfBuffer *unit, PmfClockTime ts);
// Pushes a pending new-segment event and the held events behind it.
void push_pending_events(PmfH264Parse *h);
// Pushes the delayed buffers without waiting any longer for the size.
PmfFlowReturn push_delayed(PmfH264Parse *h);

// Reverse playback: one input buffer (transfer full, may be NULL at end of stream).
PmfFlowReturn chain_reverse(PmfH264Parse *h, gboolean discont, PmfBuffer *buffer);
PmfFlowReturn flush_decode(PmfH264Parse *h);
// Releases the gathered buffers, the decode queue and the kept fragment.
void clear_reverse(PmfH264Parse *h);

}  // namespace pmf::h264parse
