// Segment arithmetic: seeks, new segments, clipping and the conversions between positions,
// stream time and running time.

#include <pmf/pmfsegment.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/segmentmath.h>

#include <cmath>
#include <limits>

namespace {

using pmf::segment_math::contains;
using pmf::segment_math::kNone;
using pmf::segment_math::saturating_add;
using pmf::segment_math::saturating_sub;

// Truncates toward zero, saturating at the ends of the 64-bit range.
gint64 to_int64(double value) {
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (std::isnan(value))
    return 0;
  if (value >= kLimit)
    return G_MAXINT64;
  if (value < -kLimit)
    return G_MININT64;
  return static_cast<gint64>(value);
}

// Distances are scaled by rates only when the rate is not 1, so that the common case stays
// exact for the whole 64-bit range.
gint64 divide_by_rate(gint64 distance, double abs_rate) {
  return abs_rate == 1.0 ? distance : to_int64(static_cast<double>(distance) / abs_rate);
}

gint64 multiply_by_rate(gint64 distance, double abs_rate) {
  return abs_rate == 1.0 ? distance : to_int64(static_cast<double>(distance) * abs_rate);
}

// One end of a seek, and whether the seek set it.
struct SeekEnd {
  gint64 value;
  bool updated;
};

// Resolves one end of a seek: CUR counts from |cur_base| (the last stop for the start, the
// stop for the stop), END from the duration. Counted from something unknown, or with
// PMF_SEEK_TYPE_NONE, the end stays at |current|.
SeekEnd resolve_seek_end(PmfSeekType type, gint64 value, gint64 current, gint64 cur_base,
                         gint64 duration) {
  gint64 base;
  switch (type) {
    case PMF_SEEK_TYPE_SET:
      return {value, true};
    case PMF_SEEK_TYPE_CUR:
      base = cur_base;
      break;
    case PMF_SEEK_TYPE_END:
      base = duration;
      break;
    case PMF_SEEK_TYPE_NONE:
    default:
      return {current, false};
  }
  if (base == kNone)
    return {current, false};
  return {saturating_add(base, value), true};
}

// An undefined segment takes on the format of its first use; afterwards callers check that
// the formats agree.
void adopt_format(PmfSegment *segment, PmfFormat format) {
  if (segment->format == PMF_FORMAT_UNDEFINED)
    segment->format = format;
}

}  // namespace

G_DEFINE_BOXED_TYPE(PmfSegment, pmf_segment, pmf_segment_copy, pmf_segment_free)

constexpr GFlagsValue kSeekFlagsValues[] = {
    {PMF_SEEK_FLAG_NONE, "PMF_SEEK_FLAG_NONE", "none"},
    {PMF_SEEK_FLAG_FLUSH, "PMF_SEEK_FLAG_FLUSH", "flush"},
    {PMF_SEEK_FLAG_ACCURATE, "PMF_SEEK_FLAG_ACCURATE", "accurate"},
    {PMF_SEEK_FLAG_KEY_UNIT, "PMF_SEEK_FLAG_KEY_UNIT", "key-unit"},
    {PMF_SEEK_FLAG_SEGMENT, "PMF_SEEK_FLAG_SEGMENT", "segment"},
    {PMF_SEEK_FLAG_SKIP, "PMF_SEEK_FLAG_SKIP", "skip"},
    {0, nullptr, nullptr},
};

GType pmf_seek_flags_get_type(void) {
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfSeekFlags", kSeekFlagsValues);
}

constexpr GEnumValue kSeekTypeValues[] = {
    {PMF_SEEK_TYPE_NONE, "PMF_SEEK_TYPE_NONE", "none"},
    {PMF_SEEK_TYPE_CUR, "PMF_SEEK_TYPE_CUR", "cur"},
    {PMF_SEEK_TYPE_SET, "PMF_SEEK_TYPE_SET", "set"},
    {PMF_SEEK_TYPE_END, "PMF_SEEK_TYPE_END", "end"},
    {0, nullptr, nullptr},
};

GType pmf_seek_type_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfSeekType", kSeekTypeValues);
}

PmfSegment *pmf_segment_new(void) {
  PmfSegment *segment = g_new(PmfSegment, 1);
  pmf_segment_init(segment, PMF_FORMAT_UNDEFINED);
  return segment;
}

PmfSegment *pmf_segment_copy(const PmfSegment *segment) {
  g_return_val_if_fail(segment != nullptr, nullptr);
  return static_cast<PmfSegment *>(g_memdup2(segment, sizeof(PmfSegment)));
}

void pmf_segment_free(PmfSegment *segment) {
  g_free(segment);
}

void pmf_segment_init(PmfSegment *segment, PmfFormat format) {
  g_return_if_fail(segment != nullptr);
  segment->rate = 1.0;
  segment->abs_rate = 1.0;
  segment->applied_rate = 1.0;
  segment->format = format;
  segment->flags = PMF_SEEK_FLAG_NONE;
  segment->start = 0;
  segment->stop = kNone;
  segment->time = 0;
  segment->accum = 0;
  segment->last_stop = 0;
  segment->duration = kNone;
}

void pmf_segment_set_duration(PmfSegment *segment, PmfFormat format, gint64 duration) {
  g_return_if_fail(segment != nullptr);
  adopt_format(segment, format);
  g_return_if_fail(segment->format == format);
  segment->duration = duration;
}

void pmf_segment_set_last_stop(PmfSegment *segment, PmfFormat format, gint64 position) {
  g_return_if_fail(segment != nullptr);
  adopt_format(segment, format);
  g_return_if_fail(segment->format == format);
  segment->last_stop = position;
}

void pmf_segment_set_seek(PmfSegment *segment, gdouble rate, PmfFormat format, PmfSeekFlags flags,
                          PmfSeekType start_type, gint64 start, PmfSeekType stop_type, gint64 stop,
                          gboolean *update) {
  g_return_if_fail(segment != nullptr);
  g_return_if_fail(rate != 0.0);
  adopt_format(segment, format);
  g_return_if_fail(segment->format == format);

  SeekEnd new_start =
      resolve_seek_end(start_type, start, segment->start, segment->last_stop, segment->duration);
  SeekEnd new_stop =
      resolve_seek_end(stop_type, stop, segment->stop, segment->stop, segment->duration);
  start = MAX(new_start.value, 0);
  stop = new_stop.value;
  if (stop != kNone) {
    stop = MAX(stop, 0);
    if (segment->duration != kNone)
      stop = MIN(stop, segment->duration);
  }
  g_return_if_fail(stop == kNone || start <= stop);

  segment->rate = rate;
  segment->abs_rate = std::fabs(rate);
  segment->flags = flags;
  segment->start = start;
  segment->stop = stop;
  segment->time = start;

  // Playback resumes from the start going forward and from the stop going backward.
  gint64 last_stop = segment->last_stop;
  if (new_start.updated && rate > 0.0)
    last_stop = start;
  if (new_stop.updated && rate < 0.0) {
    if (stop != kNone)
      last_stop = stop;
    else
      last_stop = segment->duration != kNone ? segment->duration : 0;
  }
  if (update)
    *update = last_stop != segment->last_stop;
  segment->last_stop = last_stop;
}

void pmf_segment_set_newsegment(PmfSegment *segment, gboolean update, gdouble rate,
                                PmfFormat format, gint64 start, gint64 stop, gint64 time) {
  pmf_segment_set_newsegment_full(segment, update, rate, 1.0, format, start, stop, time);
}

void pmf_segment_set_newsegment_full(PmfSegment *segment, gboolean update, gdouble rate,
                                     gdouble applied_rate, PmfFormat format, gint64 start,
                                     gint64 stop, gint64 time) {
  g_return_if_fail(segment != nullptr);
  g_return_if_fail(rate != 0.0);
  g_return_if_fail(applied_rate != 0.0);
  g_return_if_fail(stop == kNone || start <= stop);

  adopt_format(segment, format);
  // A segment in another format that starts at 0 still starts at 0 in ours; its other
  // values mean nothing here.
  if (format != segment->format && start == 0) {
    format = segment->format;
    if (stop != 0)
      stop = kNone;
    if (time != 0)
      time = kNone;
  }
  g_return_if_fail(segment->format == format);

  // played: the part of the old segment's window that has been played and so counts
  // toward the running time of what follows.
  gint64 played;
  gint64 last_stop;
  if (update) {
    // The update cuts off what is already behind us: the part before the new start going
    // forward, the part after the new stop going backward.
    if (segment->rate > 0.0)
      played = start > segment->start ? saturating_sub(start, segment->start) : 0;
    else
      played = (stop != kNone && stop < segment->stop) ? saturating_sub(segment->stop, stop) : 0;
    // Keep last_stop inside the updated window.
    if (start > segment->last_stop)
      last_stop = start;
    else if (stop != kNone && stop < segment->last_stop)
      last_stop = stop;
    else
      last_stop = segment->last_stop;
  } else {
    // The old segment is over: it played to its stop, or as far as its data went.
    if (segment->stop != kNone) {
      played = saturating_sub(segment->stop, segment->start);
    } else if (segment->last_stop != kNone) {
      played = saturating_sub(segment->last_stop, segment->start);
    } else {
      g_warning("closing segment of unknown duration, assuming duration of 0");
      played = 0;
    }
    last_stop = rate > 0.0 ? start : stop;
  }
  // Positions before the start were never played.
  played = MAX(played, 0);

  segment->accum = saturating_add(segment->accum, divide_by_rate(played, segment->abs_rate));
  segment->rate = rate;
  segment->abs_rate = std::fabs(rate);
  segment->applied_rate = applied_rate;
  segment->start = start;
  segment->stop = stop;
  segment->time = time;
  segment->last_stop = last_stop;
}

gboolean pmf_segment_clip(PmfSegment *segment, PmfFormat format, gint64 start, gint64 stop,
                          gint64 *clip_start, gint64 *clip_stop) {
  g_return_val_if_fail(segment != nullptr, FALSE);
  adopt_format(segment, format);
  g_return_val_if_fail(segment->format == format, FALSE);

  return pmf::segment_math::clip(*segment, start, stop, clip_start, clip_stop);
}

gint64 pmf_segment_to_stream_time(PmfSegment *segment, PmfFormat format, gint64 position) {
  if (position == kNone)
    return kNone;
  g_return_val_if_fail(segment != nullptr, kNone);
  adopt_format(segment, format);
  g_return_val_if_fail(segment->format == format, kNone);

  if (!contains(*segment, position))
    return kNone;
  if (segment->time == kNone)
    return kNone;

  gint64 advance =
      multiply_by_rate(saturating_sub(position, segment->start), std::fabs(segment->applied_rate));
  // With a negative applied rate the data was reversed upstream: stream time runs back
  // from time as the position advances.
  if (segment->applied_rate > 0.0)
    return saturating_add(segment->time, advance);
  return segment->time > advance ? segment->time - advance : 0;
}

gint64 pmf_segment_to_running_time(PmfSegment *segment, PmfFormat format, gint64 position) {
  if (position == kNone)
    return kNone;
  g_return_val_if_fail(segment != nullptr, kNone);
  adopt_format(segment, format);
  g_return_val_if_fail(segment->format == format, kNone);

  if (!contains(*segment, position))
    return kNone;

  gint64 distance;
  if (segment->rate > 0.0) {
    distance = saturating_sub(position, segment->start);
  } else {
    // Playing backward runs from the stop, which must be known.
    if (segment->stop == kNone)
      return kNone;
    distance = saturating_sub(segment->stop, position);
  }
  return saturating_add(divide_by_rate(distance, segment->abs_rate), segment->accum);
}

gint64 pmf_segment_to_position(PmfSegment *segment, PmfFormat format, gint64 running_time) {
  if (running_time == kNone)
    return kNone;
  g_return_val_if_fail(segment != nullptr, kNone);
  adopt_format(segment, format);
  g_return_val_if_fail(segment->format == format, kNone);

  if (running_time < segment->accum)
    return kNone;
  gint64 distance =
      multiply_by_rate(saturating_sub(running_time, segment->accum), segment->abs_rate);

  if (segment->rate > 0.0) {
    gint64 position = saturating_add(segment->start, distance);
    if (segment->stop != kNone && position > segment->stop)
      return kNone;
    return position;
  }
  if (segment->stop == kNone || distance > saturating_sub(segment->stop, segment->start))
    return kNone;
  return segment->stop - distance;
}

gboolean pmf_segment_set_running_time(PmfSegment *segment, PmfFormat format, gint64 running_time) {
  g_return_val_if_fail(segment != nullptr, FALSE);

  gint64 position = pmf_segment_to_position(segment, format, running_time);
  if (position == kNone)
    return FALSE;

  if (segment->rate > 0.0) {
    if (segment->time != kNone)
      segment->time = pmf_segment_to_stream_time(segment, format, position);
    segment->start = position;
  } else {
    segment->stop = position;
  }
  segment->accum = running_time;
  return TRUE;
}
