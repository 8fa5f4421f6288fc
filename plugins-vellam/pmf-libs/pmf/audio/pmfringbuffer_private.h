// What the library's own device sides need of the ring buffer beyond its public functions.
#pragma once

#include <pmf/audio/pmfringbuffer.h>

namespace pmf::detail {

// A sink's device side is done with |segment|: clears it to silence and advances, in one step,
// so that no commit can write into the segment between the two.
void ring_buffer_finish_segment(PmfRingBuffer *buf, gint segment);

// Waits until the device side has processed every position before |sample|. FALSE when it
// had to stop first: the buffer is not started and may not start, or it flushes.
bool ring_buffer_wait_processed(PmfRingBuffer *buf, guint64 sample);

// The device side keeps up to |segments| segments of its own beyond the ring buffer (a sink
// writing into a device with a buffer of its own), which the position heard lags behind
// what the ring buffer has done. Object lock held (from the acquire slot).
void ring_buffer_set_device_segments_locked(PmfRingBuffer *buf, gint segments);
// The segments the device keeps beyond the ring buffer; 0 without a format.
gint ring_buffer_device_segments(PmfRingBuffer *buf);

}  // namespace pmf::detail
