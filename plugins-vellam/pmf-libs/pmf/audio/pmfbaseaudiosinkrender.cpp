// PmfBaseAudioSink rendering: where in the ring buffer each buffer goes, and how the sink
// follows the pipeline's clock.

#include <pmf/audio/pmfbaseaudiosink_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <cmath>

PMF_DEBUG_CATEGORY_EXTERN(pmf_base_audio_sink_debug);
#define PMF_CAT_DEFAULT pmf_base_audio_sink_debug

namespace {

using pmf::MutexGuard;

// A device position and the running time at which it is heard. Positions of other running
// times follow at the sample rate, divided by |scale| (the master's rate over the device's,
// when the sink resamples).
struct Reference {
  guint64 sample = 0;
  gint64 running = 0;
  gdouble scale = 1.0;
};

struct Format {
  gint rate = 0;
  gint bps = 0;
  gint samples_per_seg = 0;
};

Format format_of(PmfRingBuffer *rb) {
  MutexGuard guard(pmf::object_lock(rb));
  return {rb->spec.rate, rb->spec.bytes_per_sample, rb->samples_per_seg};
}

PmfBaseAudioSinkSlaveMethod slave_method(PmfBaseAudioSink *sink) {
  MutexGuard guard(pmf::object_lock(sink));
  return sink->priv->slave_method;
}

// The device position heard now.
guint64 device_position(PmfRingBuffer *rb) {
  const guint64 done = pmf_ring_buffer_samples_done(rb);
  const guint delay = pmf_ring_buffer_delay(rb);
  return done > delay ? done - delay : 0;
}

// The running time at which a stopped device goes on: where the pipeline left off, its start
// time. While a pause is under way the sink is still PLAYING and its start time is still that
// of the pause before: |clock| tells the running time now.
gint64 stopped_running_time(PmfElement *element, PmfClock *clock) {
  bool playing;
  {
    MutexGuard guard(pmf::object_lock(element));
    playing = PMF_STATE(element) == PMF_STATE_PLAYING;
  }
  if (playing && clock) {
    return static_cast<gint64>(pmf_clock_get_time(clock)) -
           static_cast<gint64>(pmf_element_get_base_time(element));
  }
  return static_cast<gint64>(pmf_element_get_start_time(element));
}

// The reference for placing samples now. Before the device plays, the position heard is the
// one where it will start, at the running time where the pipeline left off. FALSE without a
// clock to follow.
bool reference_now(PmfBaseAudioSink *sink, PmfRingBuffer *rb, Reference *ref) {
  PmfElement *element = PMF_ELEMENT_CAST(sink);
  ref->sample = device_position(rb);
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(element));
  if (pmf_ring_buffer_get_state(rb) != PMF_RING_BUFFER_STATE_STARTED) {
    ref->running = stopped_running_time(element, clock.get());
    return true;
  }
  if (!clock)
    return false;
  const auto base_time = static_cast<gint64>(pmf_element_get_base_time(element));
  PmfBaseAudioSinkPrivate *priv = sink->priv;
  const bool own = clock.get() == sink->provided_clock;
  switch (own ? PMF_BASE_AUDIO_SINK_SLAVE_SKEW : slave_method(sink)) {
    case PMF_BASE_AUDIO_SINK_SLAVE_RESAMPLE: {
      // The audio clock is slaved to the master: its calibration maps device time to the
      // master's time.
      PmfClock *audio = sink->provided_clock;
      const PmfClockTime internal = pmf_audio_clock_get_time(audio);
      PmfClockTime num = 1, denom = 1;
      pmf_clock_get_calibration(audio, nullptr, nullptr, &num, &denom);
      PmfClockTime external;
      {
        MutexGuard guard(pmf::object_lock(audio));
        external = pmf_clock_adjust_unlocked(audio, internal);
      }
      ref->running = static_cast<gint64>(external) - base_time;
      if (num > 0 && denom > 0)
        ref->scale = static_cast<gdouble>(num) / static_cast<gdouble>(denom);
      return true;
    }
    case PMF_BASE_AUDIO_SINK_SLAVE_NONE:
      if (!priv->none_synced) {
        priv->none_synced = true;
        priv->none_sample = ref->sample;
        priv->none_running = pmf_clock_get_time(clock.get()) - base_time;
      }
      ref->sample = priv->none_sample;
      ref->running = static_cast<gint64>(priv->none_running);
      return true;
    case PMF_BASE_AUDIO_SINK_SLAVE_SKEW:
    default:
      // Measured anew for every buffer: drift shows as a jump of the positions, which is
      // smoothed over when it stays within the drift tolerance.
      ref->running = static_cast<gint64>(pmf_clock_get_time(clock.get())) - base_time;
      return true;
  }
}

gint64 position_of(const Reference &ref, gint64 running, gint rate) {
  const gdouble delta = static_cast<gdouble>(running - ref.running) / ref.scale;
  return static_cast<gint64>(ref.sample) +
         static_cast<gint64>(std::floor(delta * rate / PMF_SECOND + 0.5));
}

// Where a buffer without time goes: right after the previous one, or at the first position
// the device has not taken yet.
guint64 append_position(PmfBaseAudioSink *sink, PmfRingBuffer *rb, const Format &format) {
  guint64 writable = pmf_ring_buffer_samples_done(rb);
  if (pmf_ring_buffer_get_state(rb) == PMF_RING_BUFFER_STATE_STARTED)
    writable += static_cast<guint64>(format.samples_per_seg);
  const guint64 next = sink->next_sample;
  return next != PMF_CLOCK_TIME_NONE && next >= writable ? next : writable;
}

PmfSegment segment_of(PmfBaseSink *bsink) {
  MutexGuard guard(pmf::object_lock(bsink));
  return bsink->segment;
}

// What running times are shifted by before they meet the clock.
PmfClockTimeDiff sync_offset(PmfBaseSink *bsink) {
  const PmfClockTime latency =
      MAX(pmf_base_sink_get_latency(bsink), PMF_BASE_AUDIO_SINK_CAST(bsink)->priv->preroll_latency);
  return static_cast<PmfClockTimeDiff>(latency) + pmf_base_sink_get_ts_offset(bsink) -
         static_cast<PmfClockTimeDiff>(pmf_base_sink_get_render_delay(bsink));
}

gint64 drift_tolerance_samples(PmfBaseAudioSink *sink, gint rate) {
  MutexGuard guard(pmf::object_lock(sink));
  return static_cast<gint64>(pmf_util_uint64_scale(
      static_cast<guint64>(sink->priv->drift_tolerance), rate, G_USEC_PER_SEC));
}

// A placed buffer: |data| covers |in| frames laid over |out| positions from |position|
// (backwards when |out| is negative).
struct Placement {
  guint8 *data;
  gint in;
  gint out;
  guint64 position;
};

// Places a buffer of stream time [start, stop) by the clock. FALSE when nothing of it is to
// be played (outside the segment, or before the first position).
bool place_synced(PmfBaseAudioSink *sink, PmfRingBuffer *rb, const Format &format,
                  PmfClockTime start, PmfClockTime stop, Placement *p) {
  PmfBaseSink *bsink = PMF_BASE_SINK_CAST(sink);
  PmfSegment segment = segment_of(bsink);
  gint64 cstart, cstop;
  if (!pmf_segment_clip(&segment, PMF_FORMAT_TIME, static_cast<gint64>(start),
                        static_cast<gint64>(stop), &cstart, &cstop)) {
    PMF_DEBUG_OBJECT(sink, "buffer outside the segment");
    return false;
  }
  // Frames clipped off either end.
  const auto head = static_cast<gint>(
      pmf_util_uint64_scale(static_cast<guint64>(cstart) - start, format.rate, PMF_SECOND));
  const auto tail = static_cast<gint>(
      pmf_util_uint64_scale(stop - static_cast<guint64>(cstop), format.rate, PMF_SECOND));
  p->data += static_cast<gsize>(head) * format.bps;
  p->in -= head + tail;
  if (p->in <= 0)
    return false;

  const PmfClockTimeDiff offset = sync_offset(bsink);
  const gint64 rstart = pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, cstart) + offset;
  const gint64 rstop = pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, cstop) + offset;
  Reference ref;
  if (!reference_now(sink, rb, &ref))
    return false;
  gint64 pstart = position_of(ref, rstart, format.rate);
  gint64 pstop = position_of(ref, rstop, format.rate);
  const bool reverse = segment.rate < 0.0;
  if (pstart < 0 || pstop < 0) {
    PMF_DEBUG_OBJECT(sink, "buffer falls before the first position, dropped");
    return false;
  }
  if (!reverse && sink->next_sample != PMF_CLOCK_TIME_NONE) {
    // Close a small gap or overlap with the previous buffer.
    const auto next = static_cast<gint64>(sink->next_sample);
    const gint64 diff = pstart - next;
    if (ABS(diff) < drift_tolerance_samples(sink, format.rate)) {
      pstop -= diff;
      pstart = next;
    } else {
      PMF_DEBUG_OBJECT(sink, "discontinuity of %" G_GINT64_FORMAT " samples, resyncing", diff);
    }
  }
  if (reverse) {
    // The first frame is heard last: lay the frames down from the top.
    p->position = static_cast<guint64>(pstart) - 1;
    p->out = -static_cast<gint>(pstart - pstop);
  } else {
    p->position = static_cast<guint64>(pstart);
    p->out = static_cast<gint>(pstop - pstart);
  }
  return p->out != 0;
}

}  // namespace

namespace pmf::detail {

PmfFlowReturn base_audio_sink_render(PmfBaseSink *bsink, PmfBuffer *buffer) noexcept {
  PmfBaseAudioSink *sink = PMF_BASE_AUDIO_SINK_CAST(bsink);
  pmf::ObjectRef<PmfRingBuffer> rb;
  {
    MutexGuard guard(pmf::object_lock(sink));
    rb = pmf::ObjectRef<PmfRingBuffer>(pmf::kNewRef, sink->ringbuffer);
  }
  if (!rb || !pmf_ring_buffer_is_acquired(rb.get())) {
    PMF_ELEMENT_ERROR(sink, STREAM, FORMAT, (nullptr), ("sink not negotiated."));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const Format format = format_of(rb.get());
  const guint size = PMF_BUFFER_SIZE(buffer);
  if (size % static_cast<guint>(format.bps) != 0) {
    PMF_ELEMENT_ERROR(sink, STREAM, WRONG_TYPE, (nullptr), ("sink received buffer of wrong size."));
    return PMF_FLOW_ERROR;
  }
  const auto frames = static_cast<gint>(size / static_cast<guint>(format.bps));
  if (frames == 0)
    return PMF_FLOW_OK;

  Placement p{PMF_BUFFER_DATA(buffer), frames, frames, 0};
  const PmfClockTime start = PMF_BUFFER_TIMESTAMP(buffer);
  // Times place a buffer only in a segment of time; in any other, buffers follow each other.
  if (pmf_base_sink_get_sync(bsink) && PMF_CLOCK_TIME_IS_VALID(start) &&
      segment_of(bsink).format == PMF_FORMAT_TIME) {
    const PmfClockTime stop =
        start + pmf_util_uint64_scale(static_cast<guint64>(frames), PMF_SECOND, format.rate);
    if (!place_synced(sink, rb.get(), format, start, stop, &p))
      return PMF_FLOW_OK;
  } else {
    p.position = append_position(sink, rb.get(), format);
  }
  PMF_LOG_OBJECT(sink, "%d frames over %d positions from %" G_GUINT64_FORMAT, p.in, p.out,
                 p.position);

  PmfBaseAudioSinkPrivate *priv = sink->priv;
  while (true) {
    const guint64 before = p.position;
    const auto taken = static_cast<gint>(
        pmf_ring_buffer_commit_full(rb.get(), &p.position, p.data, p.in, p.out, &priv->accum));
    const auto moved = static_cast<gint>(p.out > 0 ? p.position - before : before - p.position);
    p.data += static_cast<gsize>(taken) * format.bps;
    p.in -= taken;
    p.out += p.out > 0 ? -moved : moved;
    if (p.in <= 0 || p.out == 0)
      break;
    // The ring buffer is full and may not start (PAUSED), or it flushes.
    PMF_DEBUG_OBJECT(sink, "ring buffer full or flushing, waiting for PLAYING");
    if (PmfFlowReturn ret = base_audio_sink_wait_playing(bsink); ret != PMF_FLOW_OK)
      return ret;
  }
  sink->next_sample = p.out >= 0 ? p.position : PMF_CLOCK_TIME_NONE;
  return PMF_FLOW_OK;
}

PmfClockTime base_audio_sink_sample_running_time(PmfBaseAudioSink *sink, guint64 sample) {
  pmf::ObjectRef<PmfRingBuffer> rb;
  {
    MutexGuard guard(pmf::object_lock(sink));
    rb = pmf::ObjectRef<PmfRingBuffer>(pmf::kNewRef, sink->ringbuffer);
  }
  if (!rb || !pmf_ring_buffer_is_acquired(rb.get()))
    return PMF_CLOCK_TIME_NONE;
  const Format format = format_of(rb.get());
  Reference ref;
  if (!reference_now(sink, rb.get(), &ref))
    return PMF_CLOCK_TIME_NONE;
  const gdouble delta = (static_cast<gdouble>(sample) - static_cast<gdouble>(ref.sample)) *
                        PMF_SECOND / format.rate * ref.scale;
  const gint64 running =
      ref.running + static_cast<gint64>(delta) - sync_offset(PMF_BASE_SINK_CAST(sink));
  return running < 0 ? 0 : static_cast<PmfClockTime>(running);
}

PmfFlowReturn base_audio_sink_wait_playing(PmfBaseSink *bsink) {
  if (!bsink->need_preroll && !bsink->flushing) {
    // A pause is under way and the base class has not marked it yet: it needs the preroll
    // lock for that. Wait as a prerolled sink until it plays again.
    bsink->have_preroll = TRUE;
    PMF_BASE_SINK_PREROLL_WAIT(bsink);
    bsink->have_preroll = FALSE;
  }
  return pmf_base_sink_wait_preroll(bsink);
}

void base_audio_sink_reset_sync(PmfBaseAudioSink *sink) {
  sink->next_sample = PMF_CLOCK_TIME_NONE;
  sink->priv->accum = 0;
  sink->priv->none_synced = false;
}

}  // namespace pmf::detail
