// PmfBaseSrc seeking and events: flushing and segment seeks, the new segments they start,
// seamless segments, and the events that reach the source pad.

#include <pmf/base/pmfbasesrc_private.h>

#define PMF_CAT_DEFAULT pmf_base_src_debug

namespace {

using pmf::MutexGuard;
using pmf::detail::base_src_class;

bool is_relative(PmfSeekType type) {
  return type == PMF_SEEK_TYPE_CUR || type == PMF_SEEK_TYPE_END;
}

bool prepare_seek_segment(PmfBaseSrc *src, PmfEvent *seek, PmfSegment *segment) {
  PmfBaseSrcClass *klass = base_src_class(src);
  return klass->prepare_seek_segment && klass->prepare_seek_segment(src, seek, segment);
}

// Pauses the streaming task without waiting for the running iteration: a create blocked in
// it is unlocked afterwards.
void pause_task_async(PmfPad *pad) {
  pmf::ObjectRef<PmfTask> task;
  {
    MutexGuard guard(pmf::object_lock(pad));
    task = pmf::ObjectRef<PmfTask>(pmf::kNewRef, PMF_PAD_TASK(pad));
  }
  if (task)
    pmf_task_pause(task.get());
}

// A new-segment event opening |segment| where playback resumes: from last_stop to the stop
// (or the duration) forwards, from the start to last_stop backwards. Going forwards from a
// last_stop past the start (a seek that changes only the rate), the event's time is the
// stream time of last_stop, so that stream time goes on where it was. Records what it opens
// in |priv|. Under the object lock.
PmfEvent *segment_start_event(PmfBaseSrcPrivate *priv, const PmfSegment &segment) {
  gint64 stop = segment.stop != -1 ? segment.stop : segment.duration;
  if (segment.rate >= 0.0) {
    PmfSegment resumed = segment;
    gint64 time = pmf_segment_to_stream_time(&resumed, segment.format, segment.last_stop);
    if (time == -1)
      time = segment.time;
    priv->opened_start = segment.last_stop;
    priv->opened_time = time;
    return pmf_event_new_new_segment_full(FALSE, segment.rate, segment.applied_rate, segment.format,
                                          segment.last_stop, stop, time);
  }
  priv->opened_start = segment.start;
  priv->opened_time = segment.time;
  return pmf_event_new_new_segment_full(FALSE, segment.rate, segment.applied_rate, segment.format,
                                        segment.start, segment.last_stop, segment.time);
}

// A new-segment event closing the running |segment|, opened as |priv| recorded, at its last
// position. Under the object lock.
PmfEvent *segment_close_event(const PmfBaseSrcPrivate *priv, const PmfSegment &segment) {
  const gint64 start = MIN(priv->opened_start, segment.last_stop);
  return pmf_event_new_new_segment_full(TRUE, segment.rate, segment.applied_rate, segment.format,
                                        start, segment.last_stop, priv->opened_time);
}

}  // namespace

namespace pmf::detail {

bool base_src_perform_seek(PmfBaseSrc *src, PmfEvent *seek, bool unlock) {
  PmfBaseSrcPrivate *priv = src->priv;
  PMF_DEBUG_OBJECT(src, "seeking: %" PMF_PTR_FORMAT, seek);

  PmfFormat dest_format;
  {
    MutexGuard guard(pmf::object_lock(src));
    dest_format = src->segment.format;
  }
  gdouble rate = 1.0;
  PmfFormat seek_format = dest_format;
  PmfSeekFlags flags = PMF_SEEK_FLAG_NONE;
  PmfSeekType start_type = PMF_SEEK_TYPE_NONE, stop_type = PMF_SEEK_TYPE_NONE;
  gint64 start = -1, stop = -1;
  guint32 seqnum;
  PmfSegment seeksegment;
  bool configured = false;
  bool ok = true;
  if (seek) {
    pmf_event_parse_seek(seek, &rate, &seek_format, &flags, &start_type, &start, &stop_type, &stop);
    // Absolute positions in another format are converted before the stream stops;
    // relative ones need the current segment, read under the stream lock below.
    if (seek_format != dest_format && !is_relative(start_type) && !is_relative(stop_type)) {
      pmf_segment_init(&seeksegment, dest_format);
      if (!prepare_seek_segment(src, seek, &seeksegment)) {
        PMF_DEBUG_OBJECT(src, "could not turn the seek into a segment");
        return false;
      }
      configured = true;
    }
    seqnum = pmf_event_get_seqnum(seek);
  } else {
    seqnum = pmf_util_seqnum_next();
  }
  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;

  if (flush) {
    PmfEvent *flush_start = pmf_event_new_flush_start();
    pmf_event_set_seqnum(flush_start, seqnum);
    pmf_pad_push_event(src->srcpad, flush_start);
  } else {
    pause_task_async(src->srcpad);
  }
  // Release the streaming thread, then wait for it to leave.
  bool playing = false;
  base_src_set_flushing(src, true, false, unlock, &playing);
  PMF_PAD_STREAM_LOCK(src->srcpad);
  base_src_set_flushing(src, false, playing, unlock, nullptr);
  if (priv->seqnum == seqnum)
    PMF_DEBUG_OBJECT(src, "seek %u seen before", seqnum);
  priv->seqnum = seqnum;

  if (!configured) {
    {
      MutexGuard guard(pmf::object_lock(src));
      seeksegment = src->segment;
    }
    if (seek && seek_format != dest_format) {
      ok = prepare_seek_segment(src, seek, &seeksegment);
    } else if (seek) {
      gboolean update;
      pmf_segment_set_seek(&seeksegment, rate, seek_format, flags, start_type, start, stop_type,
                           stop, &update);
    }
  }
  if (ok && seeksegment.format != dest_format) {
    PMF_DEBUG_OBJECT(src, "the seek segment is not in the source's format");
    ok = false;
  }
  if (ok) {
    PmfBaseSrcClass *klass = base_src_class(src);
    ok = !klass->do_seek || klass->do_seek(src, &seeksegment);
  }

  if (flush) {
    PmfEvent *flush_stop = pmf_event_new_flush_stop();
    pmf_event_set_seqnum(flush_stop, seqnum);
    pmf_pad_push_event(src->srcpad, flush_stop);
  } else if (ok && priv->running) {
    // A non-flushing seek while streaming: the running segment ends where it got to.
    MutexGuard guard(pmf::object_lock(src));
    priv->close_segment.reset(segment_close_event(priv, src->segment));
    pmf_event_set_seqnum(priv->close_segment.get(), seqnum);
  }

  if (ok) {
    {
      MutexGuard guard(pmf::object_lock(src));
      src->segment = seeksegment;
      priv->start_segment.reset(segment_start_event(priv, seeksegment));
      pmf_event_set_seqnum(priv->start_segment.get(), seqnum);
      std::atomic_ref<gboolean>(src->need_newsegment).store(TRUE, std::memory_order_release);
    }
    if (seeksegment.flags & PMF_SEEK_FLAG_SEGMENT) {
      PmfMessage *message =
          pmf_message_new_segment_start(PMF_OBJECT(src), seeksegment.format, seeksegment.last_stop);
      pmf_message_set_seqnum(message, seqnum);
      pmf_element_post_message(PMF_ELEMENT_CAST(src), message);
    }
  }

  priv->discont = true;
  priv->running = true;
  // The task may have been paused by the seek or by the flush: start it again.
  if (!pmf_pad_start_task(src->srcpad, base_src_loop, src->srcpad))
    ok = false;
  PMF_PAD_STREAM_UNLOCK(src->srcpad);
  return ok;
}

gboolean base_src_default_event(PmfBaseSrc *src, PmfEvent *event) noexcept {
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_SEEK:
      if (!base_src_seekable(src)) {
        PMF_DEBUG_OBJECT(src, "not seekable");
        return FALSE;
      }
      return base_src_perform_seek(src, event, true);
    case PMF_EVENT_FLUSH_START:
      // Downstream flushes a pull: release a blocked getrange.
      base_src_set_flushing(src, true, false, true, nullptr);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP:
      base_src_set_flushing(src, false, true, true, nullptr);
      return TRUE;
    default:
      return TRUE;
  }
}

gboolean base_src_default_do_seek(PmfBaseSrc *, PmfSegment *) noexcept {
  return TRUE;
}

gboolean base_src_default_prepare_seek_segment(PmfBaseSrc *src, PmfEvent *seek,
                                               PmfSegment *segment) noexcept {
  gdouble rate;
  PmfFormat seek_format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(seek, &rate, &seek_format, &flags, &start_type, &start, &stop_type, &stop);
  PmfFormat dest_format = segment->format;
  gboolean update;
  if (seek_format == dest_format) {
    pmf_segment_set_seek(segment, rate, seek_format, flags, start_type, start, stop_type, stop,
                         &update);
    return TRUE;
  }
  // Positions in another format go through the subclass's conversion; -1 stays unknown.
  auto convert = [src, seek_format, dest_format](PmfSeekType *type, gint64 *value) {
    if (*type == PMF_SEEK_TYPE_NONE || *value == -1)
      return true;
    PmfFormat format = dest_format;
    *type = PMF_SEEK_TYPE_SET;
    return pmf_pad_query_convert(src->srcpad, seek_format, *value, &format, value) &&
           format == dest_format;
  };
  if (!convert(&start_type, &start) || !convert(&stop_type, &stop)) {
    PMF_DEBUG_OBJECT(src, "cannot convert the seek from %s", pmf_format_get_name(seek_format));
    return FALSE;
  }
  pmf_segment_set_seek(segment, rate, dest_format, flags, start_type, start, stop_type, stop,
                       &update);
  return TRUE;
}

gboolean base_src_pad_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfBaseSrc *src = PMF_BASE_SRC_CAST(PMF_PAD_PARENT(pad));
  pmf::MiniObjectRef<PmfEvent> owned(pmf::kAdopt, event);
  PmfBaseSrcClass *klass = base_src_class(src);
  return klass->event ? klass->event(src, event) : TRUE;
}

}  // namespace pmf::detail

gboolean pmf_base_src_new_seamless_segment(PmfBaseSrc *src, gint64 start, gint64 stop,
                                           gint64 position) {
  g_return_val_if_fail(PMF_IS_BASE_SRC(src), FALSE);
  PmfBaseSrcPrivate *priv = src->priv;
  PMF_DEBUG_OBJECT(src,
                   "seamless segment from %" G_GINT64_FORMAT " to %" G_GINT64_FORMAT
                   " at %" G_GINT64_FORMAT,
                   start, stop, position);
  {
    MutexGuard guard(pmf::object_lock(src));
    PmfSegment &segment = src->segment;
    if (priv->running && !src->need_newsegment)
      priv->close_segment.reset(segment_close_event(priv, segment));
    pmf_segment_set_newsegment_full(&segment, FALSE, segment.rate, segment.applied_rate,
                                    segment.format, start, stop, position);
    priv->start_segment.reset(segment_start_event(priv, segment));
    std::atomic_ref<gboolean>(src->need_newsegment).store(TRUE, std::memory_order_release);
  }
  priv->discont = true;
  priv->running = true;
  return TRUE;
}
