// PmfBaseSrc streaming: the push-mode task, the getrange path shared with pull mode, the
// waits of live sources (for PLAYING, for the clock), flushing and live playing.

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfbasesrc_private.h>

#include <glib/gi18n-lib.h>

#define PMF_CAT_DEFAULT pmf_base_src_debug

namespace {

using pmf::MutexGuard;
using LiveLock = PmfBaseSrcPrivate::LiveLock;
using pmf::detail::base_src_class;

PmfBaseSrc *src_of_pad(PmfPad *pad) {
  return PMF_BASE_SRC_CAST(PMF_PAD_PARENT(pad));
}

// "is-live", written atomically under the object lock (pmf_base_src_set_live).
bool is_live(PmfBaseSrc *src) {
  return std::atomic_ref<gboolean>(src->is_live).load(std::memory_order_relaxed);
}

// In bytes, clips |*length| to the size (asking the subclass again when the end is near,
// the resource may have grown) and the segment's stop. FALSE at or past the end.
bool update_length(PmfBaseSrc *src, guint64 offset, guint *length) {
  MutexGuard guard(pmf::object_lock(src));
  PmfSegment &segment = src->segment;
  if (segment.format != PMF_FORMAT_BYTES)
    return true;
  auto limit = [&segment]() {
    auto size = static_cast<guint64>(segment.duration);
    return segment.stop != -1 ? MIN(size, static_cast<guint64>(segment.stop)) : size;
  };
  guint64 maxsize = limit();
  if (maxsize != G_MAXUINT64 && offset + *length >= maxsize) {
    PmfBaseSrcClass *klass = base_src_class(src);
    guint64 size = G_MAXUINT64;
    PMF_OBJECT_UNLOCK(src);
    if (!klass->get_size || !klass->get_size(src, &size))
      size = G_MAXUINT64;
    PMF_OBJECT_LOCK(src);
    src->size = size;
    pmf_segment_set_duration(&segment, PMF_FORMAT_BYTES, static_cast<gint64>(size));
    maxsize = limit();
    if (offset >= maxsize)
      return false;
    if (offset + *length >= maxsize)
      *length = static_cast<guint>(maxsize - offset);
  }
  pmf_segment_set_last_stop(&segment, PMF_FORMAT_BYTES, static_cast<gint64>(offset));
  return true;
}

// Waits on |clock| until |time| with the live lock released, so that a state change or a
// flush can unschedule the wait.
PmfClockReturn wait_clock(PmfBaseSrc *src, PmfClock *clock, PmfClockTime time)
    PMF_REQUIRES(LiveLock::of(src)) {
  PmfClockID id = pmf_clock_new_single_shot_id(clock, time);
  src->clock_id = id;
  LiveLock::of(src)->unlock();
  PmfClockReturn ret = pmf_clock_id_wait(id, nullptr);
  LiveLock::of(src)->lock();
  src->clock_id = nullptr;
  pmf_clock_id_unref(id);
  return ret;
}

// Timestamps |buffer| from the clock when asked and, for a live source that gives times,
// waits until the clock reaches them.
PmfClockReturn do_sync(PmfBaseSrc *src, PmfBuffer *buffer) PMF_REQUIRES(LiveLock::of(src)) {
  PmfBaseSrcPrivate *priv = src->priv;
  PmfClockTime start = PMF_CLOCK_TIME_NONE, end = PMF_CLOCK_TIME_NONE;
  if (PmfBaseSrcClass *klass = base_src_class(src); klass->get_times)
    klass->get_times(src, buffer, &start, &end);
  PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  const bool live = is_live(src);
  const bool do_timestamp = priv->do_timestamp.load(std::memory_order_relaxed);

  // A live source that syncs has a latency: how far the times it gives run behind its
  // timestamps.
  const bool pseudo_live = live && PMF_CLOCK_TIME_IS_VALID(start);
  const bool first = priv->latency == PMF_CLOCK_TIME_NONE;
  if (pseudo_live && PMF_CLOCK_TIME_IS_VALID(timestamp))
    priv->latency = timestamp <= start ? start - timestamp : 0;
  else if (first)
    priv->latency = 0;
  const bool stamp = do_timestamp && !PMF_CLOCK_TIME_IS_VALID(timestamp);
  // Neither a time to wait for nor one to read: the clock is not needed.
  if (!first && !stamp && !PMF_CLOCK_TIME_IS_VALID(start))
    return PMF_CLOCK_OK;

  pmf::ObjectRef<PmfClock> clock;
  PmfClockTime base_time;
  {
    MutexGuard guard(pmf::object_lock(src));
    clock = pmf::ObjectRef<PmfClock>(pmf::kNewRef, PMF_ELEMENT_CLOCK(src));
    base_time = static_cast<PmfClockTime>(PMF_ELEMENT_CAST(src)->base_time);
  }
  if (!clock)
    return PMF_CLOCK_OK;

  if (first || stamp) {
    PmfClockTime now = pmf_clock_get_time(clock.get());
    PmfClockTime running_time = now > base_time ? now - base_time : 0;
    if (first)
      priv->live.get(src).ts_offset = pseudo_live && PMF_CLOCK_TIME_IS_VALID(timestamp)
                                          ? PMF_CLOCK_DIFF(timestamp, running_time)
                                          : 0;
    if (stamp) {
      PMF_BUFFER_TIMESTAMP(buffer) = running_time;
      PMF_LOG_OBJECT(src, "timestamped with running time %" PMF_TIME_FORMAT,
                     PMF_TIME_ARGS(running_time));
      timestamp = running_time;
    }
  }
  if (!PMF_CLOCK_TIME_IS_VALID(start))
    return PMF_CLOCK_OK;

  if (live && PMF_CLOCK_TIME_IS_VALID(timestamp)) {
    // Live timestamps count from when the first buffer was made.
    PMF_BUFFER_TIMESTAMP(buffer) =
        static_cast<PmfClockTime>(timestamp + priv->live.get(src).ts_offset);
    start = static_cast<PmfClockTime>(start + priv->live.get(src).ts_offset);
  }
  PMF_LOG_OBJECT(src, "waiting for the clock to reach %" PMF_TIME_FORMAT " (running time)",
                 PMF_TIME_ARGS(start));
  return wait_clock(src, clock.get(), start + base_time);
}

// Gets a buffer of |length| bytes at |offset| from the subclass and synchronises it. Live
// lock held; the streaming thread or, in pull mode, downstream's.
PmfFlowReturn get_range(PmfBaseSrc *src, guint64 offset, guint length, PmfBuffer **buf)
    PMF_REQUIRES(LiveLock::of(src)) {
  PmfBaseSrcPrivate *priv = src->priv;
  PmfBaseSrcClass *klass = base_src_class(src);
  const bool live = is_live(src);
  for (;;) {
    while (live && !src->live_running) {
      if (PmfFlowReturn ret = pmf_base_src_wait_playing(src); ret != PMF_FLOW_OK)
        return ret;
    }
    if (!PMF_OBJECT_FLAG_IS_SET(src, PMF_BASE_SRC_STARTED))
      return PMF_FLOW_WRONG_STATE;
    if (!update_length(src, offset, &length))
      return PMF_FLOW_UNEXPECTED;
    if (src->num_buffers_left == 0)
      return PMF_FLOW_UNEXPECTED;
    if (src->num_buffers_left > 0)
      --src->num_buffers_left;
    if (g_atomic_int_get(&priv->pending_eos))
      return PMF_FLOW_UNEXPECTED;

    PmfBuffer *made = nullptr;
    PmfFlowReturn ret = klass->create ? klass->create(src, offset, length, &made) : PMF_FLOW_ERROR;
    pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, made);
    // The subclass was unlocked because the application ended the stream.
    if (g_atomic_int_get(&priv->pending_eos))
      return PMF_FLOW_UNEXPECTED;
    if (ret != PMF_FLOW_OK) {
      if (g_atomic_int_get(&priv->unlocking)) {
        PMF_DEBUG_OBJECT(src, "create answered %s while unlocked", pmf_flow_get_name(ret));
        return PMF_FLOW_WRONG_STATE;
      }
      return ret;
    }
    if (!buffer) {
      PMF_ELEMENT_ERROR(src, STREAM, FAILED, (_("Internal data stream error.")),
                        ("the subclass made no buffer"));
      return PMF_FLOW_ERROR;
    }

    // Timestamps and caps are set below and by the clock sync.
    buffer.reset(pmf_buffer_make_metadata_writable(buffer.release()));
    // The start of a stream that begins at time 0 has timestamp 0.
    if (offset == 0 && !PMF_BUFFER_TIMESTAMP_IS_VALID(buffer.get())) {
      MutexGuard guard(pmf::object_lock(src));
      if (src->segment.time == 0 && !src->is_live)
        PMF_BUFFER_TIMESTAMP(buffer.get()) = 0;
    }
    // Caps the pad has none of, looked at without its lock, leave the buffer as it is.
    if (!PMF_BUFFER_CAPS(buffer.get()) && g_atomic_pointer_get(&PMF_PAD_CAPS(src->srcpad))) {
      MutexGuard guard(pmf::object_lock(src->srcpad));
      pmf_buffer_set_caps(buffer.get(), PMF_PAD_CAPS(src->srcpad));
    }

    PmfClockReturn status = do_sync(src, buffer.get());
    if (priv->live.get(src).flushing)
      return PMF_FLOW_WRONG_STATE;
    switch (status) {
      case PMF_CLOCK_OK:
      case PMF_CLOCK_EARLY:  // late buffers are pushed all the same
        *buf = buffer.release();
        return PMF_FLOW_OK;
      case PMF_CLOCK_UNSCHEDULED:
        // A state change unscheduled the wait: without PLAYING, stop; back in PLAYING
        // already, make a fresh buffer.
        if (!src->live_running)
          return PMF_FLOW_WRONG_STATE;
        continue;
      default:
        PMF_ELEMENT_ERROR(src, CORE, CLOCK, (_("Internal clock error.")),
                          ("clock returned unexpected return value %d", status));
        return PMF_FLOW_ERROR;
    }
  }
}

// Where the next buffer starts in the segment's format (-1 outside bytes), and how many
// bytes it may hold; reverse playback in bytes reads the block before the position.
gint64 next_position(PmfBaseSrc *src, guint *blocksize) {
  MutexGuard guard(pmf::object_lock(src));
  *blocksize = src->blocksize;
  const PmfSegment &segment = src->segment;
  if (segment.format != PMF_FORMAT_BYTES)
    return -1;
  gint64 position = segment.last_stop;
  if (segment.rate < 0.0) {
    if (position > segment.start + static_cast<gint64>(*blocksize)) {
      position -= *blocksize;
    } else {
      *blocksize = static_cast<guint>(position - segment.start);
      position = segment.start;
    }
  }
  return position;
}

// Moves the segment's position past |buffer|; TRUE when that reaches the end of the
// segment.
bool advance_position(PmfBaseSrc *src, PmfBuffer *buffer, gint64 position) {
  MutexGuard guard(pmf::object_lock(src));
  PmfSegment &segment = src->segment;
  const bool forward = segment.rate >= 0.0;
  switch (segment.format) {
    case PMF_FORMAT_BYTES:
      if (forward)
        position += PMF_BUFFER_SIZE(buffer);
      break;
    case PMF_FORMAT_TIME: {
      // Forwards the next buffer starts where this one ends; backwards it ends where this
      // one starts.
      PmfClockTime start = PMF_BUFFER_TIMESTAMP(buffer);
      PmfClockTime duration = PMF_BUFFER_DURATION(buffer);
      if (PMF_CLOCK_TIME_IS_VALID(start)) {
        position = static_cast<gint64>(start);
        if (forward && PMF_CLOCK_TIME_IS_VALID(duration))
          position += static_cast<gint64>(duration);
      } else {
        position = segment.last_stop;
        if (PMF_CLOCK_TIME_IS_VALID(duration) && position != -1) {
          if (forward)
            position += static_cast<gint64>(duration);
          else
            position = MAX(position - static_cast<gint64>(duration), 0);
        }
      }
      break;
    }
    case PMF_FORMAT_DEFAULT:
      position =
          static_cast<gint64>(forward ? PMF_BUFFER_OFFSET_END(buffer) : PMF_BUFFER_OFFSET(buffer));
      break;
    default:
      position = -1;
      break;
  }
  if (position == -1)
    return false;
  bool eos = false;
  if (forward && segment.stop != -1 && position >= segment.stop) {
    eos = true;
    position = segment.stop;
  } else if (!forward && position <= segment.start) {
    eos = true;
    position = segment.start;
  }
  if (!forward)
    src->priv->discont = true;  // every buffer of reverse playback starts anew
  pmf_segment_set_last_stop(&segment, segment.format, position);
  return eos;
}

// Pushes the new-segment events that a seek or a seamless segment left for the stream. Asked
// for every buffer: "need_newsegment", set (atomically, under the object lock) with the
// events it announces, says without the lock that there are none.
void push_pending_segments(PmfBaseSrc *src, PmfPad *pad) {
  if (!std::atomic_ref<gboolean>(src->need_newsegment).load(std::memory_order_acquire))
    return;
  pmf::MiniObjectRef<PmfEvent> close_segment, start_segment;
  {
    MutexGuard guard(pmf::object_lock(src));
    close_segment = std::move(src->priv->close_segment);
    start_segment = std::move(src->priv->start_segment);
    std::atomic_ref<gboolean>(src->need_newsegment).store(FALSE, std::memory_order_relaxed);
  }
  if (close_segment)
    pmf_pad_push_event(pad, close_segment.release());
  if (start_segment) {
    if (PmfBaseSrcClass *klass = base_src_class(src); klass->newsegment)
      klass->newsegment(src);
    pmf_pad_push_event(pad, start_segment.release());
  }
}

// Ends the task after |ret|: end of stream (or segment-done for segment seeks) on
// UNEXPECTED, the stream error and end of stream on a fatal result, nothing on WRONG_STATE.
void pause_task(PmfBaseSrc *src, PmfPad *pad, PmfFlowReturn ret) {
  PmfBaseSrcPrivate *priv = src->priv;
  PMF_DEBUG_OBJECT(src, "pausing task, reason %s", pmf_flow_get_name(ret));
  priv->running = false;
  pmf_pad_pause_task(pad);
  if (PmfEvent *eos =
          pmf::detail::end_task(PMF_ELEMENT_CAST(src), &src->segment, ret, priv->seqnum)) {
    pmf_pad_push_event(pad, eos);
    priv->last_sent_eos = true;
  }
}

}  // namespace

namespace pmf::detail {

using LiveLock = PmfBaseSrcPrivate::LiveLock;

void base_src_loop(gpointer data) noexcept {
  auto *pad = PMF_PAD(data);
  PmfBaseSrc *src = src_of_pad(pad);
  PmfBaseSrcPrivate *priv = src->priv;

  LiveLock::of(src)->lock();
  if (priv->live.get(src).flushing) {
    LiveLock::of(src)->unlock();
    pause_task(src, pad, PMF_FLOW_WRONG_STATE);
    return;
  }
  priv->last_sent_eos = false;
  guint blocksize;
  gint64 position = next_position(src, &blocksize);
  PmfBuffer *made = nullptr;
  PmfFlowReturn ret = get_range(src, static_cast<guint64>(position), blocksize, &made);
  if (ret != PMF_FLOW_OK) {
    LiveLock::of(src)->unlock();
    pause_task(src, pad, ret);
    return;
  }
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, made);
  bool eos = advance_position(src, buffer.get(), position);
  if (priv->discont) {
    PMF_BUFFER_FLAG_SET(buffer.get(), PMF_BUFFER_FLAG_DISCONT);
    priv->discont = false;
  }
  LiveLock::of(src)->unlock();

  push_pending_segments(src, pad);
  ret = pmf_pad_push(pad, buffer.release());
  if (ret != PMF_FLOW_OK) {
    pause_task(src, pad, ret);
    return;
  }
  if (eos) {
    PMF_INFO_OBJECT(src, "end of the segment");
    pause_task(src, pad, PMF_FLOW_UNEXPECTED);
  }
}

PmfFlowReturn base_src_pad_get_range(PmfPad *pad, guint64 offset, guint length,
                                     PmfBuffer **buf) noexcept {
  PmfBaseSrc *src = src_of_pad(pad);
  LiveLock::of(src)->lock();
  PmfFlowReturn ret = src->priv->live.get(src).flushing ? PMF_FLOW_WRONG_STATE
                                                        : get_range(src, offset, length, buf);
  LiveLock::of(src)->unlock();
  return ret;
}

void base_src_set_flushing(PmfBaseSrc *src, bool flushing, bool live_play, bool unlock,
                           bool *playing) {
  PmfBaseSrcClass *klass = base_src_class(src);
  if (flushing && unlock) {
    // create runs with the live lock held: make it return first.
    g_atomic_int_set(&src->priv->unlocking, 1);
    if (klass->unlock)
      klass->unlock(src);
  }
  LiveLock::of(src)->lock();
  if (playing)
    *playing = src->live_running;
  src->priv->live.get(src).flushing = flushing;
  if (flushing) {
    // A thread waiting for PLAYING wakes up and sees the flush.
    src->live_running = TRUE;
    g_atomic_int_set(&src->priv->pending_eos, 0);
    if (unlock && klass->unlock_stop)
      klass->unlock_stop(src);
    g_atomic_int_set(&src->priv->unlocking, 0);
    if (src->clock_id)
      pmf_clock_id_unschedule(src->clock_id);
  } else {
    src->live_running = live_play;
  }
  PMF_LIVE_SIGNAL(src);
  LiveLock::of(src)->unlock();
}

void base_src_set_playing(PmfBaseSrc *src, bool live_play) {
  PmfBaseSrcClass *klass = base_src_class(src);
  if (!live_play) {
    // Leaving PLAYING: make a blocked create return; unlock_stop comes back in PLAYING.
    g_atomic_int_set(&src->priv->unlocking, 1);
    if (klass->unlock)
      klass->unlock(src);
  }
  LiveLock::of(src)->lock();
  if (src->clock_id)
    pmf_clock_id_unschedule(src->clock_id);
  src->live_running = live_play;
  if (live_play) {
    if (g_atomic_int_get(&src->priv->unlocking)) {
      if (klass->unlock_stop)
        klass->unlock_stop(src);
      g_atomic_int_set(&src->priv->unlocking, 0);
    }
    // Timestamps of a live source count again from the first buffer.
    src->priv->latency = PMF_CLOCK_TIME_NONE;
    // The task may have stopped when the source paused; restart it in push mode.
    bool push;
    {
      MutexGuard guard(pmf::object_lock(src->srcpad));
      push = PMF_PAD_ACTIVATE_MODE(src->srcpad) == PMF_ACTIVATE_PUSH;
    }
    if (push)
      pmf_pad_start_task(src->srcpad, base_src_loop, src->srcpad);
    PMF_LIVE_SIGNAL(src);
  }
  LiveLock::of(src)->unlock();
}

}  // namespace pmf::detail

// Called by a subclass's create, with the live lock held; the public declaration does not say
// so to the analysis.
PmfFlowReturn pmf_base_src_wait_playing(PmfBaseSrc *src) PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_return_val_if_fail(PMF_IS_BASE_SRC(src), PMF_FLOW_ERROR);
  do {
    PMF_DEBUG_OBJECT(src, "live source waiting for PLAYING");
    PMF_LIVE_WAIT(src);
    if (src->priv->live.get(src).flushing)
      return PMF_FLOW_WRONG_STATE;
  } while (!src->live_running);
  return PMF_FLOW_OK;
}
