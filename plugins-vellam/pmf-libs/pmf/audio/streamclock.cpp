// Output times and offsets counted from a stream's first input buffer.
#include <pmf/audio/streamclock.h>

namespace pmf::audio {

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
  const guint64 end = frames_out_ + frames;
  if (PMF_CLOCK_TIME_IS_VALID(origin_) && rate > 0) {
    const PmfClockTime from = origin_ + pmf_util_uint64_scale_int(frames_out_, PMF_SECOND, rate);
    const PmfClockTime to = origin_ + pmf_util_uint64_scale_int(end, PMF_SECOND, rate);
    PMF_BUFFER_TIMESTAMP(buffer) = from;
    PMF_BUFFER_DURATION(buffer) = to - from;
  } else {
    PMF_BUFFER_TIMESTAMP(buffer) = PMF_CLOCK_TIME_NONE;
    PMF_BUFFER_DURATION(buffer) = PMF_CLOCK_TIME_NONE;
  }
  if (origin_offset_ != PMF_BUFFER_OFFSET_NONE) {
    PMF_BUFFER_OFFSET(buffer) = origin_offset_ + frames_out_;
    PMF_BUFFER_OFFSET_END(buffer) = origin_offset_ + end;
  }
  frames_out_ = end;
}

}  // namespace pmf::audio
