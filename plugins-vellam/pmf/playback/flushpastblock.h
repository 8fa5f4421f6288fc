// Flushes that reach the elements behind a blocked pad of a bin.
#pragma once

#include <pmf/pmf.h>

namespace pmf::playback {

// Sends |event| (taken) on from the ghost sink pad |pad|, as pmf_proxy_pad_event_default
// does. A flush that meets the ghost pad's internal pad blocked goes on to the pad behind it
// too: a streaming thread that passed before the block began may wait further down (a sink
// waiting for its preroll) holding the stream lock the flush has to take, and only the flush
// frees it. Streaming or application thread, no lock held.
gboolean proxy_event_past_block(PmfPad *pad, PmfEvent *event);

}  // namespace pmf::playback
