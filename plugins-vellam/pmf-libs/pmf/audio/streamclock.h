/* The times and offsets of audio a filter sends out at its own pace: output frame k of a
 * stream is stamped as input frame k was, counted from the first input buffer's timestamp
 * and offset. In reverse playback the stream runs backwards from its origin, the end of the
 * first input buffer: each output buffer ends where the one before began.
 *
 * Threads: none of its own; the streaming thread of one element. C++ only. */
#pragma once

#include <pmf/pmf.h>

#include <cstddef>

namespace pmf::audio {

class StreamClock {
 public:
  // Takes the first buffer of a stream as the origin; later buffers change nothing.
  void start_at(const PmfBuffer *first);
  // As start_at(first), with the origin's time and offset given (either may be none).
  void start_at(PmfClockTime origin, guint64 origin_offset);
  bool started() const { return started_; }
  // Forgets the stream.
  void reset() { *this = StreamClock{}; }

  // Stamps |buffer| as the next |frames| output frames at |rate| and counts them.
  void stamp(PmfBuffer *buffer, std::size_t frames, gint rate);
  // As stamp(), backwards: the |frames| (in forward order) end where the previous buffer
  // began, the first one at the origin. Times and offsets stop at 0.
  void stamp_backwards(PmfBuffer *buffer, std::size_t frames, gint rate);

 private:
  void stamp_span(PmfBuffer *buffer, std::size_t frames, gint rate, bool backwards);

  bool started_ = false;
  PmfClockTime origin_ = PMF_CLOCK_TIME_NONE;
  guint64 origin_offset_ = PMF_BUFFER_OFFSET_NONE;
  guint64 frames_out_ = 0;
};

}  // namespace pmf::audio
