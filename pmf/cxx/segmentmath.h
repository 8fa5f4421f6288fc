// Segment arithmetic as inline functions: clipping an interval to a segment and turning a
// position of a playing-forward, unscaled segment into running and stream time. The exported
// pmf_segment_* functions are built on them; a streaming thread that converts every buffer's
// times (a sink) calls them directly, past the checks of the exported functions, once it has
// checked the segment's format itself.
//
// Positions come from streams and may be hostile: sums and differences saturate instead of
// overflowing. -1 is "none" throughout, as in PmfSegment.
#pragma once

#include <pmf/pmfsegment.h>

namespace pmf::segment_math {

inline constexpr gint64 kNone = -1;

inline gint64 saturating_add(gint64 a, gint64 b) {
  gint64 sum;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? G_MAXINT64 : G_MININT64;
  return sum;
}

inline gint64 saturating_sub(gint64 a, gint64 b) {
  gint64 difference;
  if (__builtin_sub_overflow(a, b, &difference))
    return b < 0 ? G_MAXINT64 : G_MININT64;
  return difference;
}

// Whether |position| lies in [start, stop] (stop included: it is where the last buffer ends).
inline bool contains(const PmfSegment &segment, gint64 position) {
  return position >= segment.start && (segment.stop == kNone || position <= segment.stop);
}

// Whether [start, stop] overlaps |segment| (its format already checked); when it does, the
// part inside goes to |clip_start| and |clip_stop| (either may be NULL).
inline bool clip(const PmfSegment &segment, gint64 start, gint64 stop, gint64 *clip_start,
                 gint64 *clip_stop) {
  // Starts at or after the segment's stop.
  if (segment.stop != kNone && start != kNone && start >= segment.stop)
    return false;
  // Ends before the segment's start. An interval that ends exactly at the start is outside
  // too, unless it is empty and sits on the start.
  if (stop != kNone && (stop < segment.start || (start != stop && stop == segment.start)))
    return false;

  if (clip_start)
    *clip_start = start == kNone ? kNone : MAX(start, segment.start);
  if (clip_stop) {
    if (stop == kNone)
      *clip_stop = segment.stop;
    else if (segment.stop == kNone)
      *clip_stop = stop;
    else
      *clip_stop = MIN(stop, segment.stop);
    if (segment.duration != kNone && *clip_stop != kNone)
      *clip_stop = MIN(*clip_stop, segment.duration);
  }
  return true;
}

// Whether |segment| plays forward at normal speed over data that was not scaled upstream: its
// positions then map to running and stream time by offsets alone.
inline bool is_unit_rate(const PmfSegment &segment) {
  return segment.rate == 1.0 && segment.abs_rate == 1.0 && segment.applied_rate == 1.0;
}

// The running and stream time of one position of a unit-rate segment.
struct UnitRateTimes {
  gint64 running;
  gint64 stream;
};

// The running and stream time of |position| in a unit-rate |segment| (is_unit_rate), each
// none outside it (the stream time also without the segment's time): the test of the segment
// and the offset from its start are worked out once for both.
inline UnitRateTimes unit_rate_times(const PmfSegment &segment, gint64 position) {
  if (position == kNone || !contains(segment, position))
    return {kNone, kNone};
  const gint64 offset = saturating_sub(position, segment.start);
  return {saturating_add(offset, segment.accum),
          segment.time == kNone ? kNone : saturating_add(segment.time, offset)};
}

}  // namespace pmf::segment_math
