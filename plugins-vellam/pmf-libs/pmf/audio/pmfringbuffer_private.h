// What the library's own device sides need of the ring buffer beyond its public functions.
#pragma once

#include "pmf/audio/pmfringbuffer.h"

namespace pmf::detail {

// A sink's device side is done with |segment|: clears it to silence and advances, in one step,
// so that no commit can write into the segment between the two.
void ring_buffer_finish_segment(PmfRingBuffer *buf, gint segment);

}  // namespace pmf::detail
