// Segment arithmetic of the input selector's switches: ending the stream of the pad that was
// active at a running time, and starting the stream of the pad that takes over there, so that
// downstream sees the running time go on without a jump.
#pragma once

#include <pmf/pmf.h>

namespace pmf::elements {

// The running time reached by |segment|: that of its last_stop, or the running time the segment
// starts at while its last_stop lies before it (0 for a segment not in time).
gint64 reached_running_time(PmfSegment *segment);

// A copy of |segment| ending where its running time is |stop_time| (at its start when the
// segment had played no further by then), with no last position.
PmfSegment closing_segment(const PmfSegment &segment, gint64 stop_time);

// Moves the start of |segment| forward to the position whose running time is |start_time|,
// keeping the running and stream times of later positions; a segment that only starts after
// |start_time| is left as it is.
void open_segment_at(PmfSegment *segment, gint64 start_time);

// A new-segment event with the values of |segment| (transfer full).
PmfEvent *segment_event(const PmfSegment &segment, bool update);

}  // namespace pmf::elements
