// What the audio analysers share.
#include <pmf/audio/analysis.h>

#include <cstring>

namespace pmf::audio {
namespace {

// Turns raw samples into doubles, cuts a stream into message intervals and fills in the time
// fields of such messages. can_read_as_double decides on a format; samples_as_double relies on
// that answer and does not check again. An AnalysisInterval is fed by begin_buffer for a buffer
// and count_frame for its frames, and finish closes the interval once count_frame returns true.
// begin_buffer has to come first, since finish divides by the rate it stores.
template <typename T>
void convert(const guint8 *data, std::size_t count, double scale, double *out) {
  for (std::size_t i = 0; i < count; ++i) {
    T sample;
    // The data may lie at any byte address, so the sample is copied out rather than read through a
    // T pointer.
    std::memcpy(&sample, data + i * sizeof(T), sizeof(T));
    out[i] = static_cast<double>(sample) * scale;
  }
}

bool host_order(const PmfRingBufferSpec &spec) {
  return spec.bigend == (G_BYTE_ORDER == G_BIG_ENDIAN);
}

}  // namespace

bool can_read_as_double(const PmfRingBufferSpec &spec) {
  if (!host_order(spec) && spec.width > 8)
    return false;
  if (spec.type == PMF_BUFTYPE_FLOAT)
    return spec.width == 32 || spec.width == 64;
  // Equal width and depth shut out padded samples such as 24 bits in 32, which the full-scale
  // factors do not fit.
  return spec.type == PMF_BUFTYPE_LINEAR && spec.sign && spec.width == spec.depth &&
         (spec.width == 16 || spec.width == 32);
}

void samples_as_double(const PmfRingBufferSpec &spec, const guint8 *data, std::size_t count,
                       double *out) {
  if (spec.type == PMF_BUFTYPE_FLOAT) {
    if (spec.width == 32)
      convert<gfloat>(data, count, 1.0, out);
    else
      convert<gdouble>(data, count, 1.0, out);
  } else if (spec.width == 16) {
    convert<gint16>(data, count, 1.0 / 32768.0, out);
  } else {
    convert<gint32>(data, count, 1.0 / 2147483648.0, out);
  }
}

void set_interval_times(PmfStructure *structure, PmfSegment *segment, PmfClockTime timestamp,
                        PmfClockTime duration) {
  const gint64 position = static_cast<gint64>(timestamp);
  const gint64 stream_time = pmf_segment_to_stream_time(segment, PMF_FORMAT_TIME, position);
  const gint64 running_time = pmf_segment_to_running_time(segment, PMF_FORMAT_TIME, position);
  const PmfClockTime running =
      running_time >= 0 ? static_cast<PmfClockTime>(running_time) : PMF_CLOCK_TIME_NONE;
  pmf_structure_set(structure, "timestamp", G_TYPE_UINT64, timestamp, "stream-time", G_TYPE_UINT64,
                    stream_time >= 0 ? static_cast<PmfClockTime>(stream_time) : PMF_CLOCK_TIME_NONE,
                    "running-time", G_TYPE_UINT64, running, "duration", G_TYPE_UINT64, duration,
                    "endtime", G_TYPE_UINT64,
                    PMF_CLOCK_TIME_IS_VALID(running) ? running + duration : PMF_CLOCK_TIME_NONE,
                    nullptr);
}

void AnalysisInterval::reset() {
  base_ = PMF_CLOCK_TIME_NONE;
  counted_ = 0;
  start_ = 0;
  frames_ = 0;
}

void AnalysisInterval::begin_buffer(PmfClockTime timestamp, int rate) {
  rate_ = rate;
  if (!PMF_CLOCK_TIME_IS_VALID(base_) && PMF_CLOCK_TIME_IS_VALID(timestamp)) {
    // The frames already counted came before this buffer.
    const PmfClockTime before = pmf_util_uint64_scale_int(counted_, PMF_SECOND, rate);
    // At 44100 Hz, 4410 frames counted before a first timestamp of 1 s put frame 0 at 0.9 s. A
    // timestamp smaller than the counted time gives 0, as the unsigned difference would wrap.
    base_ = timestamp >= before ? timestamp - before : 0;
  }
}

bool AnalysisInterval::count_frame(guint64 length) {
  ++counted_;
  return ++frames_ >= length;
}

PmfClockTime AnalysisInterval::time_of(guint64 frames) const {
  if (!PMF_CLOCK_TIME_IS_VALID(base_))
    return PMF_CLOCK_TIME_NONE;
  return base_ + pmf_util_uint64_scale_int(frames, PMF_SECOND, rate_);
}

std::pair<PmfClockTime, PmfClockTime> AnalysisInterval::finish() {
  const PmfClockTime start = time_of(start_);
  // Both ends are rounded from the base, so durations add up without gaps: single frames at 44100
  // Hz last 22675 ns, then 22676 ns (45351 - 22675).
  const PmfClockTime duration = pmf_util_uint64_scale_int(counted_, PMF_SECOND, rate_) -
                                pmf_util_uint64_scale_int(start_, PMF_SECOND, rate_);
  start_ = counted_;
  frames_ = 0;
  return {start, duration};
}

}  // namespace pmf::audio
