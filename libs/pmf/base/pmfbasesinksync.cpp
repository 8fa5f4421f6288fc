// PmfBaseSink clock synchronisation: the running times of buffers and end of stream, waits
// on the clock, lateness, quality-of-service events and the latency the sink reports.

#include "pmf/base/pmfbasesink_private.h"

#define PMF_CAT_DEFAULT pmf_base_sink_debug

namespace {

using pmf::MutexGuard;
using pmf::detail::base_sink_class;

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
};

// Makes the stream times of |times| the sink's position. Object lock held.
void store_position(PmfBaseSink *sink, SyncTimes *times) {
  sink->priv->current_sstart = times->sstart;
  sink->priv->current_sstop =
      PMF_CLOCK_TIME_IS_VALID(times->sstop) ? times->sstop : times->sstart;
  times->position_stored = true;
}

// With no preroll to wait for, the position is stored under the same hold of the object lock
// as the times are worked out: this runs for every buffer. Object lock held.
void store_position_unless_prerolling(PmfBaseSink *sink, SyncTimes *times) {
  if (!sink->need_preroll)
    store_position(sink, times);
}

bool eos_sync_times(PmfBaseSink *sink, SyncTimes *times) {
  PmfBaseSinkPrivate *priv = sink->priv;
  MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
  PmfSegment &segment = sink->segment;
  const bool forward = segment.rate >= 0.0;
  PmfClockTime position = forward ? priv->current_sstop : priv->current_sstart;
  if (!PMF_CLOCK_TIME_IS_VALID(position) && segment.format != PMF_FORMAT_UNDEFINED)
    position = static_cast<PmfClockTime>(pmf_segment_to_stream_time(
        &segment, segment.format, forward ? segment.stop : segment.start));
  times->sstart = times->sstop = position;
  times->rstart = times->rstop = priv->eos_rtime;
  times->do_sync = PMF_CLOCK_TIME_IS_VALID(priv->eos_rtime);
  return true;
}

bool buffer_sync_times(PmfBaseSink *sink, PmfBuffer *buffer, SyncTimes *times) {
  PmfClockTime start = PMF_CLOCK_TIME_NONE, stop = PMF_CLOCK_TIME_NONE;
  if (PmfBaseSinkClass *klass = base_sink_class(sink); klass->get_times)
    klass->get_times(sink, buffer, &start, &stop);
  if (!PMF_CLOCK_TIME_IS_VALID(start)) {
    // No synchronisation, but the times still tell the position.
    pmf::detail::base_sink_default_get_times(sink, buffer, &start, &stop);
    times->do_sync = false;
  }
  MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
  PmfSegment &segment = sink->segment;
  gint64 cstart = static_cast<gint64>(start), cstop = static_cast<gint64>(stop);
  if (segment.format == PMF_FORMAT_TIME) {
    if (!pmf_segment_clip(&segment, PMF_FORMAT_TIME, cstart, cstop, &cstart, &cstop)) {
      PMF_LOG_OBJECT(sink, "buffer outside the segment");
      return false;
    }
    pmf_segment_set_last_stop(&segment, PMF_FORMAT_TIME,
                              PMF_CLOCK_TIME_IS_VALID(stop) && cstop != -1 ? cstop : cstart);
  } else {
    // Outside time, positions are not clipped, and no running time can be had.
    times->sstart = start;
    times->sstop = stop;
    times->do_sync = false;
    store_position_unless_prerolling(sink, times);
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
  store_position_unless_prerolling(sink, times);
  return true;
}

bool get_sync_times(PmfBaseSink *sink, PmfMiniObject *obj, SyncTimes *times) {
  // Buffers first: they are what flows, and the type test is quick for the type it names.
  PmfBuffer *buffer;
  if (PMF_IS_BUFFER(obj))
    buffer = PMF_BUFFER_CAST(obj);
  else if (PMF_IS_EVENT(obj))
    return PMF_EVENT_TYPE(obj) == PMF_EVENT_EOS && eos_sync_times(sink, times);
  else
    buffer = pmf_buffer_list_get(PMF_BUFFER_LIST_CAST(obj), 0, 0);
  if (!buffer) {
    times->do_sync = false;
    return true;
  }
  return buffer_sync_times(sink, buffer, times);
}

// |time| plus the pipeline latency and "ts-offset", clamped at 0.
PmfClockTime adjust_time(PmfBaseSink *sink, PmfClockTime time) {
  if (!PMF_CLOCK_TIME_IS_VALID(time))
    return time;
  MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
  time += sink->priv->latency;
  PmfClockTimeDiff offset = sink->priv->ts_offset;
  if (offset < 0)
    return time > static_cast<PmfClockTime>(-offset) ? time + offset : 0;
  return time + static_cast<PmfClockTime>(offset);
}

// Whether a buffer that the clock found late (EARLY) is later than "max-lateness" allows.
bool is_too_late(PmfBaseSink *sink, PmfMiniObject *obj, const SyncTimes &times,
                 PmfClockReturn status, PmfClockTimeDiff jitter) {
  PmfBaseSinkPrivate *priv = sink->priv;
  bool late = false;
  gint64 max_lateness;
  {
    MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
    max_lateness = priv->max_lateness;
  }
  if (status == PMF_CLOCK_EARLY && max_lateness != -1 && !PMF_IS_EVENT(obj) &&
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
  PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp))
    return;
  *start = timestamp;
  if (PMF_BUFFER_DURATION_IS_VALID(buffer))
    *end = timestamp + PMF_BUFFER_DURATION(buffer);
}

PmfFlowReturn base_sink_do_sync(PmfBaseSink *sink, PmfMiniObject *obj, bool *late) {
  PmfBaseSinkPrivate *priv = sink->priv;
  priv->current_rstart = PMF_CLOCK_TIME_NONE;
  SyncTimes times;
  if (!get_sync_times(sink, obj, &times))
    return PMF_FLOW_OK;  // takes no part in preroll and sync
  priv->current_rstart = times.rstart;
  priv->current_rstop = PMF_CLOCK_TIME_IS_VALID(times.rstop) ? times.rstop : times.rstart;
  // End of stream waits until the last buffer that synchronised has played.
  priv->eos_rtime = times.do_sync ? priv->current_rstop : PMF_CLOCK_TIME_NONE;

  for (;;) {
    if (sink->need_preroll) {
      if (PmfFlowReturn ret = pmf_base_sink_do_preroll(sink, obj); ret != PMF_FLOW_OK)
        return ret;
      times.position_stored = false;
    }
    if (!times.position_stored) {
      MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
      store_position(sink, &times);
    }
    if (!times.do_sync)
      return PMF_FLOW_OK;

    PmfClockTime stime = adjust_time(sink, times.rstart);
    PmfClockTime render_delay;
    {
      MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
      render_delay = priv->render_delay;
    }
    if (PMF_CLOCK_TIME_IS_VALID(stime))
      stime = stime > render_delay ? stime - render_delay : 0;
    PmfClockTimeDiff jitter = 0;
    PmfClockReturn status = pmf_base_sink_wait_clock(sink, stime, &jitter);
    PMF_LOG_OBJECT(sink,
                   "clock wait for %" PMF_TIME_FORMAT " returned %d, jitter %" G_GINT64_FORMAT,
                   PMF_TIME_ARGS(stime), status, jitter);
    if (status == PMF_CLOCK_BADTIME)
      return PMF_FLOW_OK;  // no clock, or "sync" off
    if (sink->flushing)
      return PMF_FLOW_WRONG_STATE;
    if (status == PMF_CLOCK_UNSCHEDULED) {
      // Paused while waiting: this buffer prerolls again.
      priv->call_preroll = true;
      continue;
    }
    priv->current_jitter = jitter;
    *late = is_too_late(sink, obj, times, status, jitter);
    return PMF_FLOW_OK;
  }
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
  if (!priv->qos_enabled || !PMF_CLOCK_TIME_IS_VALID(start))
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
    MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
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
    MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
    sync = sink->sync;
    have_latency = sink->priv->have_latency;
    render_delay = sink->priv->render_delay;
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
  MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
  return sink->priv->latency;
}
