// Fill levels of the queue elements (queue, queue2, multiqueue): how much a queue holds, in
// buffers, bytes and running time, compared with bounds where 0 means "no bound".
#pragma once

#include <pmf/pmf.h>

namespace pmf::elements {

// How much a queue holds, or a bound on it (0: no bound in that unit).
struct Level {
  guint buffers = 0;
  guint bytes = 0;
  guint64 time = 0;
};

// Whether |level| reaches one of the bounds that |bounds| sets.
bool reaches_any(const Level &level, const Level &bounds);
// Whether |level| is short of one of the bounds that |bounds| sets.
bool short_of_any(const Level &level, const Level &bounds);
// How full |level| is, in percent of the bound it is closest to (the highest ratio among the
// bounds set), at most 100; 0 when no bound is set.
gint fill_percent(const Level &level, const Level &bounds);

// Where the stream passing one side of a queue is, in running time: the end of the last buffer
// that passed (timestamp plus duration) in the last time segment that passed, or the start of
// that segment. Before any new segment a time segment from 0 is assumed. Not thread-safe: its
// owner guards it.
class PassingPosition {
 public:
  PassingPosition() { reset(); }

  // Back to the start: a time segment from 0 and no position.
  void reset();
  // Takes on a new segment event; other events leave the position alone.
  void apply_event(PmfEvent *event);
  // Moves to the end of |buffer| when it has a timestamp.
  void apply_buffer(PmfBuffer *buffer);
  // The running time of |buffer|'s start in the current segment, or PMF_CLOCK_TIME_NONE.
  PmfClockTime running_time_of(PmfBuffer *buffer) const;

  // The running time reached, or PMF_CLOCK_TIME_NONE when the segment is not in time.
  PmfClockTime running_time() const;

 private:
  PmfClockTime to_running_time(gint64 position) const;

  PmfSegment segment_;
};

// The running time between what entered a queue (|in|) and what left it (|out|): 0 when
// either is unknown or the input is not ahead.
guint64 time_between(const PassingPosition &in, const PassingPosition &out);

}  // namespace pmf::elements
