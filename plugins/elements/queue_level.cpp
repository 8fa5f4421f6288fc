/*
 * Measures how full a queue is. Two PassingPosition objects, one for each side of the queue, turn
 * segment events and buffers into running times, and time_between subtracts one from the other.
 * The comparison functions set a Level against its bounds and skip a unit whose bound is 0. Events
 * and buffers have to be applied in stream order, because a timestamp is read in the segment
 * applied last.
 */
#include "plugins/elements/queue_level.h"

#include <algorithm>

namespace pmf::elements {

namespace {

// |value| in percent of |bound|, or 0 when the bound is not set.
gint percent_of(guint64 value, guint64 bound) {
  if (bound == 0)
    return 0;
  // The cap is applied in 64 bits, before the cast, so a level far over its bound cannot overflow
  // gint: 300 against 200 scales to 150 and comes out as 100.
  return static_cast<gint>(std::min<guint64>(pmf_util_uint64_scale(value, 100, bound), 100));
}

}  // namespace

bool reaches_any(const Level &level, const Level &bounds) {
  return (bounds.buffers != 0 && level.buffers >= bounds.buffers) ||
         (bounds.bytes != 0 && level.bytes >= bounds.bytes) ||
         (bounds.time != 0 && level.time >= bounds.time);
}

// Not the opposite of reaches_any: 5 of 5 buffers with 10 of 100 bytes makes both true, and with
// no bound set both are false.
bool short_of_any(const Level &level, const Level &bounds) {
  return (bounds.buffers != 0 && level.buffers < bounds.buffers) ||
         (bounds.bytes != 0 && level.bytes < bounds.bytes) ||
         (bounds.time != 0 && level.time < bounds.time);
}

gint fill_percent(const Level &level, const Level &bounds) {
  return std::max({percent_of(level.buffers, bounds.buffers), percent_of(level.bytes, bounds.bytes),
                   percent_of(level.time, bounds.time)});
}

void PassingPosition::reset() {
  pmf_segment_init(&segment_, PMF_FORMAT_TIME);
}

void PassingPosition::apply_event(PmfEvent *event) {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_NEWSEGMENT)
    return;
  gboolean update = FALSE;
  gdouble rate = 1.0;
  gdouble applied_rate = 1.0;
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  gint64 start = 0;
  gint64 stop = -1;
  gint64 time = 0;
  pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                   &time);
  if (format != PMF_FORMAT_TIME) {
    // Positions in another format say nothing about time: the level in time is unknown
    // until a time segment comes.
    pmf_segment_init(&segment_, format);
    return;
  }
  // A segment already in time is kept, so that the call below updates it instead of starting from
  // a blank one.
  if (segment_.format != PMF_FORMAT_TIME)
    pmf_segment_init(&segment_, PMF_FORMAT_TIME);
  // With a negative rate the position begins at the stop: start 0 and stop 500 give 500, while an
  // unset stop (-1) falls back to the start.
  pmf_segment_set_newsegment_full(&segment_, update, rate, applied_rate, format, start, stop, time);
  // The new segment starts where its first position is.
  segment_.last_stop = rate >= 0 ? start : (stop >= 0 ? stop : start);
}

void PassingPosition::apply_buffer(PmfBuffer *buffer) {
  if (segment_.format != PMF_FORMAT_TIME || !PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_TIMESTAMP(buffer)))
    return;
  PmfClockTime end = PMF_BUFFER_TIMESTAMP(buffer);
  if (PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_DURATION(buffer)))
    end += PMF_BUFFER_DURATION(buffer);
  segment_.last_stop = static_cast<gint64>(end);
}

PmfClockTime PassingPosition::running_time_of(PmfBuffer *buffer) const {
  if (segment_.format != PMF_FORMAT_TIME || !PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_TIMESTAMP(buffer)))
    return PMF_CLOCK_TIME_NONE;
  return to_running_time(static_cast<gint64>(PMF_BUFFER_TIMESTAMP(buffer)));
}

PmfClockTime PassingPosition::running_time() const {
  if (segment_.format != PMF_FORMAT_TIME)
    return PMF_CLOCK_TIME_NONE;
  return to_running_time(segment_.last_stop);
}

PmfClockTime PassingPosition::to_running_time(gint64 position) const {
  // Positions outside the segment count as its nearest end, so that a buffer partly or wholly
  // clipped away later still moves the level forward.
  position = std::max(position, segment_.start);
  if (segment_.stop >= 0)
    position = std::min(position, segment_.stop);
  // Works on a copy because this method is const and the call takes a non-const pointer.
  PmfSegment segment = segment_;
  const gint64 running = pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, position);
  return running < 0 ? PMF_CLOCK_TIME_NONE : static_cast<PmfClockTime>(running);
}

guint64 time_between(const PassingPosition &in, const PassingPosition &out) {
  const PmfClockTime in_time = in.running_time();
  const PmfClockTime out_time = out.running_time();
  // The times are unsigned, so this check must come before the subtraction: in at 100 and out at
  // 140 would wrap to a huge level instead of giving 0.
  if (!PMF_CLOCK_TIME_IS_VALID(in_time) || !PMF_CLOCK_TIME_IS_VALID(out_time) ||
      in_time <= out_time)
    return 0;
  return in_time - out_time;
}

}  // namespace pmf::elements
