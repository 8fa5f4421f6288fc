// Closing and opening segments at a switch of the input selector.

#include "plugins/elements/segments.h"

namespace pmf::elements {

// Works out where one segment ends and the next begins on a shared running-time line. The running
// time one segment has reached can serve as the stop time that cuts it short, and as the start
// time another is moved forward to.
gint64 reached_running_time(PmfSegment *segment) {
  if (segment->format != PMF_FORMAT_TIME)
    return 0;
  const gint64 running_time =
      segment->last_stop < 0
          ? -1
          : pmf_segment_to_running_time(segment, PMF_FORMAT_TIME, segment->last_stop);
  // Nothing played in the segment yet: it starts at its accumulated running time.
  return running_time < 0 ? segment->accum : running_time;
}

PmfSegment closing_segment(const PmfSegment &segment, gint64 stop_time) {
  PmfSegment closed = segment;
  // With accum 10, start 100, abs_rate 2 and stop_time 15, the stop becomes 100 + 5 * 2 = 110.
  if (segment.accum < stop_time)
    closed.stop =
        segment.start +
        static_cast<gint64>(static_cast<gdouble>(stop_time - segment.accum) * segment.abs_rate);
  else
    closed.stop = segment.start;
  // A stop of -1 means an open end, so there is nothing to clamp to.
  if (segment.stop != -1 && closed.stop > segment.stop)
    closed.stop = segment.stop;
  closed.last_stop = -1;
  return closed;
}

void open_segment_at(PmfSegment *segment, gint64 start_time) {
  if (segment->format != PMF_FORMAT_TIME || start_time <= segment->accum)
    return;
  pmf_segment_set_running_time(segment, PMF_FORMAT_TIME, start_time);
}

PmfEvent *segment_event(const PmfSegment &segment, bool update) {
  return pmf_event_new_new_segment_full(update, segment.rate, segment.applied_rate, segment.format,
                                        segment.start, segment.stop, segment.time);
}

}  // namespace pmf::elements
