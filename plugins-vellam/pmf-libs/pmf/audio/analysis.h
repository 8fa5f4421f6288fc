// What the audio analysers (spectrum, level) share: the interleaved formats they read, as
// doubles where full scale is 1, and the times of the interval a message describes.
#pragma once

#include <pmf/audio/pmfringbuffer.h>

#include <cstddef>
#include <utility>

namespace pmf::audio {

// Whether samples_as_double reads |spec|: signed 16 or 32-bit integers, or 32 or 64-bit
// floats, in host byte order.
bool can_read_as_double(const PmfRingBufferSpec &spec);
// |count| samples at |data| in |spec|'s format as doubles; integers are divided by 2^15 or
// 2^31, so that full scale is 1.
void samples_as_double(const PmfRingBufferSpec &spec, const guint8 *data, std::size_t count,
                       double *out);

// Sets the time fields of an analysis message about the audio from |timestamp| lasting
// |duration| in |segment| (time format): "timestamp", "stream-time", "running-time",
// "duration" and "endtime" (the running time of its end), all clock times.
void set_interval_times(PmfStructure *structure, PmfSegment *segment, PmfClockTime timestamp,
                        PmfClockTime duration);

// Cuts a stream into intervals of a number of frames and knows the time each starts at: the
// timestamp of the first buffer after a reset plus the frames counted since, so that times do
// not drift with the rounding of later timestamps. Streaming thread.
class AnalysisInterval {
 public:
  // Forgets the interval begun and the time base (after a discontinuity or a format change).
  void reset();
  // Before the frames of a buffer at |timestamp| (may be none) and |rate|.
  void begin_buffer(PmfClockTime timestamp, int rate);
  // Counts one frame of the buffer; TRUE when it completes an interval of |length| frames.
  bool count_frame(guint64 length);
  // The completed interval's start (none when unknown) and duration; the next interval
  // starts after the frame counted last.
  std::pair<PmfClockTime, PmfClockTime> finish();

 private:
  PmfClockTime time_of(guint64 frames) const;

  PmfClockTime base_ = PMF_CLOCK_TIME_NONE;  // the time of frame 0
  guint64 counted_ = 0;                      // frames since the base
  int rate_ = 0;
  guint64 start_ = 0;   // the interval's first frame, counted from the base
  guint64 frames_ = 0;  // frames in the interval so far
};

}  // namespace pmf::audio
