// PmfBaseSink frame stepping: while prerolled in PAUSED, a step event skips buffers (a count
// of them, or an amount of time) from the one prerolled on; the sink then prerolls on the
// next buffer and posts step-done.

#include <pmf/base/pmfbasesink_private.h>

#define PMF_CAT_DEFAULT pmf_base_sink_debug

namespace pmf::detail {

bool base_sink_start_step(PmfBaseSink *sink, PmfEvent *event) {
  PmfBaseSinkPrivate *priv = sink->priv;
  PmfBaseSinkPrivate::Step step;
  pmf_event_parse_step(event, &step.format, &step.amount, &step.rate, nullptr, nullptr);
  gboolean flush, intermediate;
  pmf_event_parse_step(event, nullptr, nullptr, nullptr, &flush, &intermediate);
  step.flush = flush;
  step.intermediate = intermediate;
  if (step.format != PMF_FORMAT_BUFFERS && step.format != PMF_FORMAT_DEFAULT &&
      step.format != PMF_FORMAT_TIME) {
    PMF_DEBUG_OBJECT(sink, "cannot step in %s", pmf_format_get_name(step.format));
    return false;
  }
  if (step.amount == 0 || step.rate <= 0.0)
    return false;

  PMF_BASE_SINK_PREROLL_LOCK(sink);
  bool prerolled;
  {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    prerolled =
        PMF_STATE(sink) == PMF_STATE_PAUSED && PMF_STATE_PENDING(sink) == PMF_STATE_VOID_PENDING;
  }
  prerolled = prerolled && sink->need_preroll && priv->commited && !sink->flushing &&
              !priv->received_eos && !priv->step.active;
  if (!prerolled) {
    PMF_BASE_SINK_PREROLL_UNLOCK(sink);
    PMF_DEBUG_OBJECT(sink, "not prerolled in PAUSED: cannot step");
    return false;
  }
  // The sink completes PAUSED again on the buffer after the step.
  sink->playing_async = TRUE;
  priv->commited = false;
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
  // Announced before the streaming thread is let go, so that its preroll cannot come first.
  pmf_element_lost_state(PMF_ELEMENT_CAST(sink));

  PMF_BASE_SINK_PREROLL_LOCK(sink);
  if (!sink->flushing) {
    PMF_DEBUG_OBJECT(sink, "stepping %" G_GUINT64_FORMAT " in %s", step.amount,
                     pmf_format_get_name(step.format));
    step.active = true;
    priv->step = step;
    PMF_BASE_SINK_PREROLL_BROADCAST(sink);
  }
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
  return true;
}

void base_sink_step_over(PmfBaseSink *sink, PmfClockTime start, PmfClockTime stop) {
  PmfBaseSinkPrivate::Step &step = sink->priv->step;
  ++step.buffers;
  if (PMF_CLOCK_TIME_IS_VALID(start) && PMF_CLOCK_TIME_IS_VALID(stop))
    step.duration += stop > start ? stop - start : start - stop;
  const bool done =
      step.format == PMF_FORMAT_TIME ? step.duration >= step.amount : step.buffers >= step.amount;
  PMF_LOG_OBJECT(sink, "stepped over a buffer, %" G_GUINT64_FORMAT " so far", step.buffers);
  if (done)
    base_sink_finish_step(sink, false);
}

void base_sink_finish_step(PmfBaseSink *sink, bool eos) {
  PmfBaseSinkPrivate *priv = sink->priv;
  PmfBaseSinkPrivate::Step &step = priv->step;
  const guint64 amount = step.format == PMF_FORMAT_TIME ? step.amount : step.buffers;
  PMF_DEBUG_OBJECT(sink, "step done: %" G_GUINT64_FORMAT " buffers, %" PMF_TIME_FORMAT,
                   step.buffers, PMF_TIME_ARGS(step.duration));
  step.active = false;
  priv->call_preroll = true;
  pmf_element_post_message(
      PMF_ELEMENT_CAST(sink),
      pmf_message_new_step_done(PMF_OBJECT(sink), step.format, amount, step.rate, step.flush,
                                step.intermediate, step.duration, eos));
}

}  // namespace pmf::detail
