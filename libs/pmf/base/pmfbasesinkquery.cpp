// PmfBaseSink queries and caps: the position the sink has played to, the latency, the
// segment, and the caps and buffer allocation functions of the sink pad.

#include <pmf/base/pmfbasesink_private.h>

#define PMF_CAT_DEFAULT pmf_base_sink_debug

namespace {

using pmf::MutexGuard;
using pmf::detail::base_sink_class;

PmfBaseSink *sink_of_pad(PmfPad *pad) {
  return PMF_BASE_SINK_CAST(PMF_PAD_PARENT(pad));
}

// A copy of the sink's segment. Object lock held; the streaming thread moves the segment's
// last position without it, atomically.
PmfSegment segment_copy(PmfBaseSink *sink) PMF_REQUIRES(pmf::object_lock(sink)) {
  const PmfSegment &from = sink->segment;
  PmfSegment copy;
  copy.rate = from.rate;
  copy.abs_rate = from.abs_rate;
  copy.format = from.format;
  copy.flags = from.flags;
  copy.start = from.start;
  copy.stop = from.stop;
  copy.time = from.time;
  copy.accum = from.accum;
  copy.last_stop =
      std::atomic_ref<gint64>(const_cast<gint64 &>(from.last_stop)).load(std::memory_order_relaxed);
  copy.duration = from.duration;
  copy.applied_rate = from.applied_rate;
  return copy;
}

// The stream time played to: in PLAYING with a clock, where the clock is now in the
// segment (never past the end of the last buffer seen); otherwise the end of the last
// buffer. Ends are in playing order: played backwards, a buffer ends at its start. -1 when
// the sink cannot tell (no segment in time, nothing seen).
gint64 time_position(PmfBaseSink *sink) {
  PmfSegment segment;
  gint64 last;
  pmf::ObjectRef<PmfClock> clock;
  PmfClockTime base;
  {
    MutexGuard guard(pmf::object_lock(sink));
    if (!sink->have_newsegment || sink->segment.format != PMF_FORMAT_TIME)
      return -1;
    const PmfClockTime last_end = sink->priv->current_sstop.load(std::memory_order_relaxed);
    last = PMF_CLOCK_TIME_IS_VALID(last_end) ? static_cast<gint64>(last_end) : -1;
    if (PMF_STATE(sink) != PMF_STATE_PLAYING || !sink->sync || !PMF_ELEMENT_CLOCK(sink) ||
        sink->eos)
      return last;
    segment = segment_copy(sink);
    clock = pmf::ObjectRef<PmfClock>(pmf::kNewRef, PMF_ELEMENT_CLOCK(sink));
    base = static_cast<PmfClockTime>(PMF_ELEMENT_CAST(sink)->base_time) +
           sink->priv->locked.get(sink).latency;
  }
  // Asked without the object lock: a clock the sink provides reads the sink's state, under
  // that same lock.
  const PmfClockTime now = pmf_clock_get_time(clock.get());
  const gint64 running = now > base ? static_cast<gint64>(now - base) : 0;
  // The segment's position moves by the running time times the rate: forwards from its
  // start, backwards from its stop. Before the segment began it is where playback starts;
  // past its end, playback got as far as the data went.
  const bool forward = segment.rate >= 0.0;
  gint64 position = -1;
  if (running >= segment.accum) {
    position = pmf_segment_to_position(&segment, PMF_FORMAT_TIME, running);
    if (position == -1 && last != -1)
      return last;
  }
  if (position == -1)
    position = forward ? segment.start : segment.stop;
  position = pmf_segment_to_stream_time(&segment, PMF_FORMAT_TIME, position);
  if (position == -1)
    return last;
  if (last == -1)
    return position;
  // Stream time runs backwards when either the rate or the applied rate is negative.
  const bool stream_forward = forward == (segment.applied_rate >= 0.0);
  return stream_forward ? MIN(position, last) : MAX(position, last);
}

bool query_position(PmfBaseSink *sink, PmfQuery *query) {
  PmfFormat format;
  pmf_query_parse_position(query, &format, nullptr);
  gint64 position = time_position(sink);
  if (position == -1)
    return pmf_pad_peer_query(sink->sinkpad, query);
  if (format != PMF_FORMAT_TIME &&
      !pmf_pad_query_peer_convert(sink->sinkpad, PMF_FORMAT_TIME, position, &format, &position))
    return pmf_pad_peer_query(sink->sinkpad, query);
  pmf_query_set_position(query, format, position);
  return true;
}

bool query_segment(PmfBaseSink *sink, PmfQuery *query) {
  {
    MutexGuard guard(pmf::object_lock(sink));
    // Pulling, the sink owns the segment; pushed to, upstream does.
    if (sink->pad_mode == PMF_ACTIVATE_PULL) {
      pmf_query_set_segment(query, sink->segment.rate, sink->segment.format, sink->segment.start,
                            sink->segment.stop);
      return true;
    }
  }
  return pmf_pad_peer_query(sink->sinkpad, query);
}

}  // namespace

namespace pmf::detail {

gboolean base_sink_default_query(PmfBaseSink *sink, PmfQuery *query) noexcept {
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION:
      return query_position(sink, query);
    case PMF_QUERY_LATENCY: {
      gboolean live, upstream_live;
      PmfClockTime min_latency, max_latency;
      if (!pmf_base_sink_query_latency(sink, &live, &upstream_live, &min_latency, &max_latency))
        return FALSE;
      pmf_query_set_latency(query, live, min_latency, max_latency);
      return TRUE;
    }
    case PMF_QUERY_SEGMENT:
      return query_segment(sink, query);
    case PMF_QUERY_JITTER:
    case PMF_QUERY_RATE:
      return FALSE;
    default:
      // Duration, seeking, formats, conversions: upstream knows the stream.
      return pmf_pad_peer_query(sink->sinkpad, query);
  }
}

PmfCaps *base_sink_pad_getcaps(PmfPad *pad) noexcept {
  PmfBaseSink *sink = sink_of_pad(pad);
  // Pulling, the sink takes only the format it chose: upstream negotiates to it.
  bool pulling;
  {
    MutexGuard guard(pmf::object_lock(sink));
    pulling = sink->pad_mode == PMF_ACTIVATE_PULL;
  }
  if (pulling) {
    MutexGuard guard(pmf::object_lock(pad));
    if (PmfCaps *caps = PMF_PAD_CAPS(pad))
      return pmf_caps_ref(caps);
  }
  if (PmfBaseSinkClass *klass = base_sink_class(sink); klass->get_caps) {
    if (PmfCaps *caps = klass->get_caps(sink))
      return caps;
  }
  return pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
}

gboolean base_sink_pad_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseSink *sink = sink_of_pad(pad);
  PmfBaseSinkClass *klass = base_sink_class(sink);
  return !klass->set_caps || klass->set_caps(sink, caps);
}

void base_sink_pad_fixate(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseSink *sink = sink_of_pad(pad);
  if (PmfBaseSinkClass *klass = base_sink_class(sink); klass->fixate)
    klass->fixate(sink, caps);
}

PmfFlowReturn base_sink_pad_buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                                         PmfBuffer **buf) noexcept {
  PmfBaseSink *sink = sink_of_pad(pad);
  PmfBaseSinkClass *klass = base_sink_class(sink);
  // Without the subclass's own allocation the pad makes a plain buffer.
  *buf = nullptr;
  return klass->buffer_alloc ? klass->buffer_alloc(sink, offset, size, caps, buf) : PMF_FLOW_OK;
}

}  // namespace pmf::detail
