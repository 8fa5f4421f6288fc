// Output times and offsets counted from a stream's first input buffer.
#include <pmf/audio/streamclock.h>

namespace pmf::audio {

// Stamps output buffers with times and offsets by adding a running count of frames to an origin,
// which the first start_at fixes and later calls leave alone. Both stamping directions meet in
// stamp_span, which advances the count even when no valid time can be given.
void StreamClock::start_at(const PmfBuffer *first) {
  start_at(PMF_BUFFER_TIMESTAMP(first), PMF_BUFFER_OFFSET(first));
}

void StreamClock::start_at(PmfClockTime origin, guint64 origin_offset) {
  if (started_)
    return;
  started_ = true;
  origin_ = origin;
  origin_offset_ = origin_offset;
}

void StreamClock::stamp(PmfBuffer *buffer, std::size_t frames, gint rate) {
  stamp_span(buffer, frames, rate, false);
}

void StreamClock::stamp_backwards(PmfBuffer *buffer, std::size_t frames, gint rate) {
  stamp_span(buffer, frames, rate, true);
}

void StreamClock::stamp_span(PmfBuffer *buffer, std::size_t frames, gint rate, bool backwards) {
  const guint64 end = frames_out_ + frames;
  // A point |count| frames along the stream from |origin|, in the stream's direction.
  auto along = [backwards](guint64 origin, guint64 count) {
    return !backwards ? origin + count : origin > count ? origin - count : 0;
  };
  // Backwards, the edge farther along the stream is the earlier time: from an origin of 1 s, the
  // first 441 frames at 44100 Hz run from 0.99 s to 1 s.
  const guint64 first = backwards ? end : frames_out_;
  const guint64 last = backwards ? frames_out_ : end;
  if (PMF_CLOCK_TIME_IS_VALID(origin_) && rate > 0) {
    // Both edges are scaled from the running total, so rounding does not build up and successive
    // buffers meet exactly while the rate stays the same.
    const PmfClockTime from = along(origin_, pmf_util_uint64_scale_int(first, PMF_SECOND, rate));
    const PmfClockTime to = along(origin_, pmf_util_uint64_scale_int(last, PMF_SECOND, rate));
    PMF_BUFFER_TIMESTAMP(buffer) = from;
    PMF_BUFFER_DURATION(buffer) = to - from;
  } else {
    PMF_BUFFER_TIMESTAMP(buffer) = PMF_CLOCK_TIME_NONE;
    PMF_BUFFER_DURATION(buffer) = PMF_CLOCK_TIME_NONE;
  }
  if (origin_offset_ != PMF_BUFFER_OFFSET_NONE) {
    PMF_BUFFER_OFFSET(buffer) = along(origin_offset_, first);
    PMF_BUFFER_OFFSET_END(buffer) = along(origin_offset_, last);
  }
  frames_out_ = end;
}

}  // namespace pmf::audio
