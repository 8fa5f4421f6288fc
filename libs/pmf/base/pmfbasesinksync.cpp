// PmfBaseSink clock synchronisation: the running times of buffers and end of stream, waits
// on the clock, lateness, quality-of-service events and the latency the sink reports.

#include <pmf/base/pmfbasesink_private.h>

#include <pmf/cxx/segmentmath.h>

#define PMF_CAT_DEFAULT pmf_base_sink_debug

namespace {

using pmf::MutexGuard;
using pmf::detail::BufferTimes;
using pmf::detail::SinkObjectKind;

// Running averages over 8 samples, and over 4 (rising) or 16 (falling) for the rate.
PmfClockTime running_avg(PmfClockTime avg, PmfClockTime value) {
  return (value + 7 * avg) / 8;
}
gdouble running_avg_rate(gdouble avg, gdouble value) {
  const gdouble size = value > 1.0 ? 4.0 : 16.0;
  return (value + (size - 1.0) * avg) / size;
}

// Times of |obj| for synchronisation: stream times (for positions) and running times (to
// wait for), and whether to wait at all. FALSE when the object takes no part in preroll and
// synchronisation (events other than end of stream, buffers outside the segment).
struct SyncTimes {
  PmfClockTime sstart = PMF_CLOCK_TIME_NONE, sstop = PMF_CLOCK_TIME_NONE;
  PmfClockTime rstart = PMF_CLOCK_TIME_NONE, rstop = PMF_CLOCK_TIME_NONE;
  bool do_sync = true;
  // Whether the stream times are already the sink's position.
  bool position_stored = false;
  // The buffer the times are of (NULL for an event or an empty list), and whether it is
  // already "last-buffer".
  PmfBuffer *buffer = nullptr;
  bool last_buffer_set = false;
};

// Makes the stream times of |times| the sink's position. Streaming thread, no lock: queries
// read the position atomically.
void store_position(PmfBaseSink *sink, SyncTimes *times) {
  PmfBaseSinkPrivate *priv = sink->priv;
  priv->current_sstart.store(times->sstart, std::memory_order_relaxed);
  priv->current_sstop.store(PMF_CLOCK_TIME_IS_VALID(times->sstop) ? times->sstop : times->sstart,
                            std::memory_order_relaxed);
  times->position_stored = true;
}

// Makes the buffer of |times| "last-buffer" once nothing can keep it from being rendered: it
// waits for neither preroll nor clock.
void keep_as_last_buffer(PmfBaseSink *sink, SyncTimes *times) {
  if (!times->buffer)
    return;
  pmf::detail::base_sink_set_last_buffer(sink, times->buffer);
  times->last_buffer_set = true;
}

// The position is stored as soon as the times are worked out. A sink paused on a buffer is
// where that buffer starts (in playing order), which it answers itself: the elements upstream
// may have passed data from before the segment's start. With no preroll to wait for, the
// position is the buffer's, and "last-buffer" is set too when no clock is to be waited for
// ("sync" off, or no running time); with "sync" on, whether there is a clock is left to the
// wait, which asks under the object lock. This runs for every buffer: a sink that neither
// prerolls nor synchronises takes no lock but the preroll lock.
void store_position_early(PmfBaseSink *sink, SyncTimes *times) {
  if (sink->need_preroll) {
    // Stored again once the preroll is over.
    PmfBaseSinkPrivate *priv = sink->priv;
    priv->current_sstart.store(times->sstart, std::memory_order_relaxed);
    priv->current_sstop.store(times->sstart, std::memory_order_relaxed);
    return;
  }
  store_position(sink, times);
  if (!times->do_sync || !PMF_CLOCK_TIME_IS_VALID(times->rstart) ||
      !pmf::detail::base_sink_syncs(sink))
    keep_as_last_buffer(sink, times);
}

// The streaming thread is the one that writes the segment (with the preroll lock, which it
// holds, where another thread does): it reads it without the object lock.
bool eos_sync_times(PmfBaseSink *sink, SyncTimes *times) {
  PmfBaseSinkPrivate *priv = sink->priv;
  PmfSegment &segment = sink->segment;
  const bool forward = segment.rate >= 0.0;
  // Where the last buffer ended, in playing order.
  PmfClockTime position = priv->current_sstop.load(std::memory_order_relaxed);
  if (!PMF_CLOCK_TIME_IS_VALID(position) && segment.format != PMF_FORMAT_UNDEFINED)
    position = static_cast<PmfClockTime>(pmf_segment_to_stream_time(
        &segment, segment.format, forward ? segment.stop : segment.start));
  times->sstart = times->sstop = position;
  times->rstart = times->rstop = priv->eos_rtime;
  times->do_sync = PMF_CLOCK_TIME_IS_VALID(priv->eos_rtime);
  return true;
}

// The times of |buffer|, which renders between |start| and |stop| and synchronises when
// |sync| (see BufferTimes; taken apart, as they have just been worked out and stored). Reads
// the segment as eos_sync_times does; the end of the buffer goes into it atomically, for any
// reader. The position is left to the caller.
[[gnu::always_inline]] inline bool buffer_sync_times(PmfBaseSink *sink, PmfBuffer *buffer,
                                                     PmfClockTime start, PmfClockTime stop,
                                                     bool sync, SyncTimes *times) {
  times->buffer = buffer;
  // Without synchronisation the times still tell the position.
  times->do_sync = sync;
  PmfSegment &segment = sink->segment;
  gint64 cstart = static_cast<gint64>(start), cstop = static_cast<gint64>(stop);
  if (segment.format == PMF_FORMAT_TIME) {
    if (!pmf::segment_math::clip(segment, cstart, cstop, &cstart, &cstop)) {
      PMF_LOG_OBJECT(sink, "buffer outside the segment");
      return false;
    }
    std::atomic_ref<gint64>(segment.last_stop)
        .store(PMF_CLOCK_TIME_IS_VALID(stop) && cstop != -1 ? cstop : cstart,
               std::memory_order_relaxed);
  } else {
    // Outside time, positions are not clipped, and no running time can be had.
    times->sstart = start;
    times->sstop = stop;
    times->do_sync = false;
    return true;
  }
  if (pmf::segment_math::is_unit_rate(segment)) {
    // The usual segment: offsets alone, worked out here for every buffer.
    using pmf::segment_math::unit_rate_times;
    const auto [rstart, sstart] = unit_rate_times(segment, cstart);
    const auto [rstop, sstop] = unit_rate_times(segment, cstop);
    times->rstart = static_cast<PmfClockTime>(rstart);
    times->rstop = static_cast<PmfClockTime>(rstop);
    times->sstart = static_cast<PmfClockTime>(sstart);
    times->sstop = static_cast<PmfClockTime>(sstop);
    return true;
  }
  times->rstart =
      static_cast<PmfClockTime>(pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, cstart));
  times->rstop =
      static_cast<PmfClockTime>(pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, cstop));
  times->sstart =
      static_cast<PmfClockTime>(pmf_segment_to_stream_time(&segment, PMF_FORMAT_TIME, cstart));
  times->sstop =
      static_cast<PmfClockTime>(pmf_segment_to_stream_time(&segment, PMF_FORMAT_TIME, cstop));
  // Played backwards, a buffer's stop comes first.
  if (segment.rate < 0.0) {
    std::swap(times->rstart, times->rstop);
    std::swap(times->sstart, times->sstop);
  }
  return true;
}

// |own| (may be NULL) are the times of the first buffer of |obj|, worked out already.
bool get_sync_times(PmfBaseSink *sink, PmfMiniObject *obj, SinkObjectKind kind,
                    const BufferTimes *own, SyncTimes *times) {
  if (kind == SinkObjectKind::kEvent)
    return PMF_EVENT_TYPE(obj) == PMF_EVENT_EOS && eos_sync_times(sink, times);
  PmfBuffer *buffer = pmf::detail::base_sink_first_buffer(obj, kind);
  if (!buffer) {
    times->do_sync = false;
    return true;
  }
  const BufferTimes worked_out =
      own ? BufferTimes() : pmf::detail::base_sink_buffer_times(sink, buffer);
  const BufferTimes &of_buffer = own ? *own : worked_out;
  if (!buffer_sync_times(sink, buffer, of_buffer.start, of_buffer.stop, of_buffer.sync, times))
    return false;
  store_position_early(sink, times);
  return true;
}

// Makes |times| those of the object being rendered.
void set_rendered_times(PmfBaseSinkPrivate *priv, const SyncTimes &times) {
  priv->current_rstart = times.rstart;
  priv->current_rstop = PMF_CLOCK_TIME_IS_VALID(times.rstop) ? times.rstop : times.rstart;
  // End of stream waits until the last buffer that synchronised has played.
  priv->eos_rtime = times.do_sync ? priv->current_rstop : PMF_CLOCK_TIME_NONE;
}

// Works out the times of |obj| (see get_sync_times) and makes them those of the object being
// rendered. FALSE when it takes no part in preroll and sync.
bool take_sync_times(PmfBaseSink *sink, PmfMiniObject *obj, SinkObjectKind kind,
                     const BufferTimes *own, SyncTimes *times) {
  PmfBaseSinkPrivate *priv = sink->priv;
  priv->current_rstart = PMF_CLOCK_TIME_NONE;
  if (!get_sync_times(sink, obj, kind, own, times))
    return false;
  set_rendered_times(priv, *times);
  return true;
}

// |time| (valid) plus the pipeline latency and "ts-offset", clamped at 0.
PmfClockTime adjust_time_locked(PmfBaseSink *sink, PmfClockTime time)
    PMF_REQUIRES(pmf::object_lock(sink)) {
  const PmfBaseSinkPrivate::Locked &locked = sink->priv->locked.get(sink);
  time += locked.latency;
  const PmfClockTimeDiff offset = locked.ts_offset;
  if (offset < 0)
    return time > static_cast<PmfClockTime>(-offset) ? time + offset : 0;
  return time + static_cast<PmfClockTime>(offset);
}

// |time| plus the pipeline latency and "ts-offset", clamped at 0.
PmfClockTime adjust_time(PmfBaseSink *sink, PmfClockTime time) {
  if (!PMF_CLOCK_TIME_IS_VALID(time))
    return time;
  MutexGuard guard(pmf::object_lock(sink));
  return adjust_time_locked(sink, time);
}

// The clock time to wait for before rendering at the running start time of |times|: adjusted
// as adjust_time does, less "render-delay". NONE when there is nothing to wait for: the time
// is NONE, "sync" is off or there is no clock; the buffer is then "last-buffer" already.
// Without "sync", no lock is taken.
PmfClockTime render_wait_time(PmfBaseSink *sink, SyncTimes *times) {
  if (!PMF_CLOCK_TIME_IS_VALID(times->rstart))
    return PMF_CLOCK_TIME_NONE;
  if (!pmf::detail::base_sink_syncs(sink)) {
    keep_as_last_buffer(sink, times);
    return PMF_CLOCK_TIME_NONE;
  }
  MutexGuard guard(pmf::object_lock(sink));
  if (!sink->sync || !PMF_ELEMENT_CLOCK(sink)) {
    keep_as_last_buffer(sink, times);
    return PMF_CLOCK_TIME_NONE;
  }
  const PmfClockTime stime = adjust_time_locked(sink, times->rstart);
  const PmfClockTime render_delay = sink->priv->locked.get(sink).render_delay;
  return stime > render_delay ? stime - render_delay : 0;
}

// Whether a buffer that the clock found late (EARLY) is later than "max-lateness" allows.
bool is_too_late(PmfBaseSink *sink, SinkObjectKind kind, const SyncTimes &times,
                 PmfClockReturn status, PmfClockTimeDiff jitter) {
  PmfBaseSinkPrivate *priv = sink->priv;
  bool late = false;
  gint64 max_lateness;
  {
    MutexGuard guard(pmf::object_lock(sink));
    max_lateness = priv->locked.get(sink).max_lateness;
  }
  if (status == PMF_CLOCK_EARLY && max_lateness != -1 && kind != SinkObjectKind::kEvent &&
      PMF_CLOCK_TIME_IS_VALID(times.rstart)) {
    PmfClockTime end = PMF_CLOCK_TIME_IS_VALID(times.rstop) ? times.rstop : times.rstart;
    late = static_cast<gint64>(times.rstart) + jitter > static_cast<gint64>(end) + max_lateness;
    // Dropping everything for more than a second would show nothing at all: render one.
    if (late && PMF_CLOCK_TIME_IS_VALID(priv->last_left) &&
        times.rstart > priv->last_left + PMF_SECOND) {
      PMF_ELEMENT_WARNING(sink, CORE, CLOCK, ("A lot of buffers are being dropped."),
                          ("There may be a timestamping problem, or this computer is too slow."));
      late = false;
    }
  }
  if (!late || !PMF_CLOCK_TIME_IS_VALID(priv->last_left))
    priv->last_left = times.rstop;
  return late;
}

}  // namespace

namespace pmf::detail {

void base_sink_default_get_times(PmfBaseSink *, PmfBuffer *buffer, PmfClockTime *start,
                                 PmfClockTime *end) noexcept {
  pmf_buffer_get_times(buffer, start, end);
}

PmfFlowReturn base_sink_do_sync(PmfBaseSink *sink, PmfMiniObject *obj, SinkObjectKind kind,
                                const BufferTimes *own, SyncOutcome *outcome) {
  PmfBaseSinkPrivate *priv = sink->priv;
  SyncTimes times;
  if (!take_sync_times(sink, obj, kind, own, &times))
    return PMF_FLOW_OK;  // takes no part in preroll and sync

  for (;;) {
    if (sink->need_preroll) {
      if (PmfFlowReturn ret = pmf_base_sink_do_preroll(sink, obj); ret != PMF_FLOW_OK)
        return ret;
      times.position_stored = false;
    }
    if (!times.position_stored)
      store_position(sink, &times);
    if (priv->step.active) {
      if (kind != SinkObjectKind::kEvent) {
        base_sink_step_over(sink, times.sstart, times.sstop);
        outcome->stepped = true;
        return PMF_FLOW_OK;
      }
      // End of stream ends the step short; it then prerolls.
      base_sink_finish_step(sink, true);
      continue;
    }
    // Not synchronised, or found to have no clock wait ahead when the times were worked out.
    if (!times.do_sync || times.last_buffer_set) {
      outcome->last_buffer_set = times.last_buffer_set;
      return PMF_FLOW_OK;
    }

    const PmfClockTime stime = render_wait_time(sink, &times);
    if (!PMF_CLOCK_TIME_IS_VALID(stime)) {
      // No clock, or "sync" off.
      outcome->last_buffer_set = times.last_buffer_set;
      return PMF_FLOW_OK;
    }
    PmfClockTimeDiff jitter = 0;
    PmfClockReturn status = pmf_base_sink_wait_clock(sink, stime, &jitter);
    PMF_LOG_OBJECT(sink,
                   "clock wait for %" PMF_TIME_FORMAT " returned %d, jitter %" G_GINT64_FORMAT,
                   PMF_TIME_ARGS(stime), status, jitter);
    if (status == PMF_CLOCK_BADTIME)
      return PMF_FLOW_OK;  // the clock or "sync" went meanwhile
    if (sink->flushing)
      return PMF_FLOW_WRONG_STATE;
    if (status == PMF_CLOCK_UNSCHEDULED) {
      // Paused while waiting: this buffer prerolls again.
      priv->call_preroll = true;
      continue;
    }
    priv->current_jitter = jitter;
    outcome->late = is_too_late(sink, kind, times, status, jitter);
    return PMF_FLOW_OK;
  }
}

PmfFlowReturn base_sink_render_unsynced(PmfBaseSink *sink, PmfBuffer *buffer,
                                        const BufferTimes &own) {
  PmfBaseSinkPrivate *priv = sink->priv;
  // Prerolled, and "sync" off: the times set the position (unless the buffer is outside the
  // segment), the buffer becomes "last-buffer", and nothing is waited for.
  priv->current_rstart = PMF_CLOCK_TIME_NONE;
  SyncTimes times;
  if (buffer_sync_times(sink, buffer, own.start, own.stop, own.sync, &times)) {
    set_rendered_times(priv, times);
    store_position(sink, &times);
  }
  // The chain's reference goes to "last-buffer" and keeps the buffer for the render.
  base_sink_take_last_buffer(sink, buffer);
  PmfBaseSinkClass *klass = base_sink_class(sink);
  const PmfFlowReturn ret = klass->render ? klass->render(sink, buffer) : PMF_FLOW_OK;
  if (sink->flushing)
    return PMF_FLOW_WRONG_STATE;
  base_sink_count_rendered(sink, false);
  return ret;
}

void base_sink_reset_qos(PmfBaseSink *sink) {
  PmfBaseSinkPrivate *priv = sink->priv;
  priv->last_left = PMF_CLOCK_TIME_NONE;
  priv->avg_duration = PMF_CLOCK_TIME_NONE;
  priv->avg_pt = PMF_CLOCK_TIME_NONE;
  priv->avg_rate = -1.0;
  priv->rendered = 0;
  priv->dropped = 0;
}

void base_sink_perform_qos(PmfBaseSink *sink, bool dropped) {
  PmfBaseSinkPrivate *priv = sink->priv;
  const PmfClockTime start = priv->current_rstart;
  if (!PMF_CLOCK_TIME_IS_VALID(start))
    return;
  const PmfClockTime stop = priv->current_rstop;
  const PmfClockTimeDiff jitter = priv->current_jitter;
  // When the buffer entered the sink, and when it left it.
  PmfClockTime entered, left;
  if (jitter < 0) {
    entered = start < static_cast<PmfClockTime>(-jitter) ? 0 : start + jitter;
    left = start;
  } else {
    entered = left = start + jitter;
  }
  const PmfClockTime duration =
      PMF_CLOCK_TIME_IS_VALID(stop) && stop != start ? stop - start : priv->avg_duration;
  PmfClockTime processing = priv->avg_pt;
  if (PMF_CLOCK_TIME_IS_VALID(priv->last_left))
    processing = entered > priv->last_left ? entered - priv->last_left : 0;

  if (PMF_CLOCK_TIME_IS_VALID(duration))
    priv->avg_duration = PMF_CLOCK_TIME_IS_VALID(priv->avg_duration)
                             ? running_avg(priv->avg_duration, duration)
                             : duration;
  if (PMF_CLOCK_TIME_IS_VALID(processing))
    priv->avg_pt =
        PMF_CLOCK_TIME_IS_VALID(priv->avg_pt) ? running_avg(priv->avg_pt, processing) : processing;
  gdouble rate = 1.0;
  if (PMF_CLOCK_TIME_IS_VALID(priv->avg_duration) && priv->avg_duration != 0 &&
      PMF_CLOCK_TIME_IS_VALID(priv->avg_pt))
    rate =
        pmf_util_guint64_to_gdouble(priv->avg_pt) / pmf_util_guint64_to_gdouble(priv->avg_duration);
  if (PMF_CLOCK_TIME_IS_VALID(priv->last_left)) {
    priv->avg_rate =
        dropped || priv->avg_rate < 0.0 ? rate : running_avg_rate(priv->avg_rate, rate);
  }
  priv->last_left = left;
  if (priv->avg_rate < 0.0)
    return;
  PMF_DEBUG_OBJECT(sink, "qos: proportion %f, jitter %" G_GINT64_FORMAT ", time %" PMF_TIME_FORMAT,
                   priv->avg_rate, jitter, PMF_TIME_ARGS(start));
  pmf_pad_push_event(sink->sinkpad, pmf_event_new_qos(priv->avg_rate, jitter, start));
}

}  // namespace pmf::detail

PmfClockReturn pmf_base_sink_wait_clock(PmfBaseSink *sink, PmfClockTime time,
                                        PmfClockTimeDiff *jitter) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), PMF_CLOCK_ERROR);
  if (!PMF_CLOCK_TIME_IS_VALID(time))
    return PMF_CLOCK_BADTIME;
  PmfClockID id;
  {
    MutexGuard guard(pmf::object_lock(sink));
    PmfClock *clock = PMF_ELEMENT_CLOCK(sink);
    if (!sink->sync || !clock)
      return PMF_CLOCK_BADTIME;
    id = pmf_clock_new_single_shot_id(
        clock, time + static_cast<PmfClockTime>(PMF_ELEMENT_CAST(sink)->base_time));
  }
  // Another thread unschedules the wait under the preroll lock, released while it lasts.
  sink->clock_id = id;
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
  PmfClockReturn ret = pmf_clock_id_wait(id, jitter);
  PMF_BASE_SINK_PREROLL_LOCK(sink);
  sink->clock_id = nullptr;
  pmf_clock_id_unref(id);
  return ret;
}

PmfFlowReturn pmf_base_sink_wait_eos(PmfBaseSink *sink, PmfClockTime time,
                                     PmfClockTimeDiff *jitter) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), PMF_FLOW_ERROR);
  PmfClockReturn status;
  do {
    if (sink->need_preroll) {
      if (PmfFlowReturn ret = pmf_base_sink_wait_preroll(sink); ret != PMF_FLOW_OK)
        return ret;
    }
    status = pmf_base_sink_wait_clock(sink, adjust_time(sink, time), jitter);
    if (sink->flushing)
      return PMF_FLOW_WRONG_STATE;
    // Unscheduled before the time came: paused meanwhile, wait again.
  } while (status == PMF_CLOCK_UNSCHEDULED);
  return PMF_FLOW_OK;
}

gboolean pmf_base_sink_query_latency(PmfBaseSink *sink, gboolean *live, gboolean *upstream_live,
                                     PmfClockTime *min_latency, PmfClockTime *max_latency) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), FALSE);
  gboolean sync, have_latency;
  PmfClockTime render_delay;
  {
    MutexGuard guard(pmf::object_lock(sink));
    sync = sink->sync;
    have_latency = sink->priv->locked.get(sink).have_latency;
    render_delay = sink->priv->locked.get(sink).render_delay;
  }
  if (!have_latency) {
    PMF_DEBUG_OBJECT(sink, "not prerolled: latency unknown yet");
    return FALSE;
  }
  gboolean us_live = FALSE;
  PmfClockTime min = 0, max = PMF_CLOCK_TIME_NONE;
  pmf::MiniObjectRef<PmfQuery> query(pmf::kAdopt, pmf_query_new_latency());
  if (!pmf_pad_peer_query(sink->sinkpad, query.get()))
    return FALSE;
  PmfClockTime us_min, us_max;
  pmf_query_parse_latency(query.get(), &us_live, &us_min, &us_max);
  // Only a live upstream has a latency that matters, and only to a sink that syncs.
  if (us_live && sync) {
    min = us_min + render_delay;
    max = PMF_CLOCK_TIME_IS_VALID(us_max) ? us_max + render_delay : us_max;
  }
  if (live)
    *live = sync;
  if (upstream_live)
    *upstream_live = us_live;
  if (min_latency)
    *min_latency = min;
  if (max_latency)
    *max_latency = max;
  return TRUE;
}

PmfClockTime pmf_base_sink_get_latency(PmfBaseSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), 0);
  MutexGuard guard(pmf::object_lock(sink));
  return sink->priv->locked.get(sink).latency;
}
