// PmfRingBuffer: states, the device operations, and the sample positions where commits write
// and reads take their samples.

#include <pmf/audio/pmfringbuffer_private.h>

#include <pmf/cxx/lock.h>

#include <algorithm>
#include <cstring>

// Passes samples between a streaming thread and a device through a ring of equal segments.
// Segments are numbered on without wrapping, segdone counts those the device has finished, and a
// segment's place in memory is its number modulo segtotal. Commits fill segments from segdone on
// and reads take those before it; both sleep in wait_segment when there is no room or no data. The
// device side takes the segment at segdone with prepare_read and finishes it with advance or
// ring_buffer_finish_segment, which wakes the sleepers. A device must be opened, a format
// acquired, flushing cleared and may_start set before anything runs.
PMF_DEBUG_CATEGORY_STATIC(ring_buffer_debug);
#define PMF_CAT_DEFAULT ring_buffer_debug

struct _PmfRingBufferPrivate {
  GCond cond;
  // The device side holds the segment at |segdone|: from prepare_read until it advances, it
  // plays or records that memory without the lock, so commits count the segment as played
  // and reads as overwritten. Under the object lock.
  bool device_holds_segment;
  // Segments the device side keeps beyond the ring buffer. Under the object lock.
  gint device_segments;
};

G_DEFINE_ABSTRACT_TYPE_WITH_CODE(PmfRingBuffer, pmf_ring_buffer, PMF_TYPE_OBJECT,
                                 G_ADD_PRIVATE(PmfRingBuffer);
                                 PMF_DEBUG_CATEGORY_INIT(ring_buffer_debug, "ringbuffer", 0,
                                                         "audio ring buffer"))

namespace {

using pmf::MutexGuard;

PmfRingBufferClass *klass_of(PmfRingBuffer *buf) {
  return PMF_RING_BUFFER_GET_CLASS(buf);
}

void ring_buffer_finalize(GObject *object) {
  PmfRingBuffer *buf = PMF_RING_BUFFER_CAST(object);
  g_cond_clear(&buf->priv->cond);
  // An object can be dropped while still acquired, so the memory is freed here too; after a
  // release the pointers are null, which g_free accepts.
  g_free(buf->memory);
  g_free(buf->empty_seg);
  pmf_ring_buffer_spec_clear(&buf->spec);
  G_OBJECT_CLASS(pmf_ring_buffer_parent_class)->finalize(object);
}

gsize segment_offset(PmfRingBuffer *buf, guint64 segment) {
  // With 4 segments of 1920 bytes, segment 10 lies in slot 2 at offset 3840. Needs an acquired
  // format, since segtotal is the divisor.
  return static_cast<gsize>(segment % static_cast<guint64>(buf->spec.segtotal)) *
         static_cast<gsize>(buf->spec.segsize);
}

void clear_segment_locked(PmfRingBuffer *buf, guint64 segment) {
  // Copies prepared silence, as silence is not zero bytes in every format. The number may be a
  // running one or an index into the ring, because the offset wraps it.
  memcpy(buf->memory + segment_offset(buf, segment), buf->empty_seg,
         static_cast<gsize>(buf->spec.segsize));
}

bool start_locked(PmfRingBuffer *buf) {
  // The one gate for every start, whether asked for directly or by a waiting commit or read. A
  // missing device hook counts as success, and a paused device without a resume hook is started
  // afresh.
  if (!buf->acquired || buf->flushing || !buf->may_start)
    return false;
  PmfRingBufferClass *klass = klass_of(buf);
  bool ok;
  switch (buf->state) {
    case PMF_RING_BUFFER_STATE_STARTED:
      return true;
    case PMF_RING_BUFFER_STATE_PAUSED:
      ok = klass->resume ? klass->resume(buf) : (!klass->start || klass->start(buf));
      break;
    default:
      ok = !klass->start || klass->start(buf);
      break;
  }
  if (!ok) {
    PMF_DEBUG_OBJECT(buf, "the device did not start");
    return false;
  }
  PMF_DEBUG_OBJECT(buf, "started");
  // Set only after the hook has succeeded, so a failed start leaves the old state in place.
  buf->state = PMF_RING_BUFFER_STATE_STARTED;
  PMF_RING_BUFFER_BROADCAST(buf);
  return true;
}

bool pause_locked(PmfRingBuffer *buf) {
  // A stopped buffer stays stopped and reports false; one already paused reports true.
  if (buf->state != PMF_RING_BUFFER_STATE_STARTED)
    return buf->state == PMF_RING_BUFFER_STATE_PAUSED;
  // Unlike a start, the state changes before the hook runs, so device code that looks at it from
  // there no longer finds STARTED. A failed hook puts it back.
  buf->state = PMF_RING_BUFFER_STATE_PAUSED;
  PMF_RING_BUFFER_BROADCAST(buf);
  PmfRingBufferClass *klass = klass_of(buf);
  if (klass->pause && !klass->pause(buf)) {
    PMF_DEBUG_OBJECT(buf, "the device did not pause");
    buf->state = PMF_RING_BUFFER_STATE_STARTED;
    return false;
  }
  PMF_DEBUG_OBJECT(buf, "paused");
  return true;
}

bool stop_locked(PmfRingBuffer *buf) {
  if (buf->state == PMF_RING_BUFFER_STATE_STOPPED)
    return true;
  // Stopping is possible from STARTED and from PAUSED, so the state to return to on failure has to
  // be remembered.
  const gint old = buf->state;
  buf->state = PMF_RING_BUFFER_STATE_STOPPED;
  PMF_RING_BUFFER_BROADCAST(buf);
  PmfRingBufferClass *klass = klass_of(buf);
  if (klass->stop && !klass->stop(buf)) {
    PMF_DEBUG_OBJECT(buf, "the device did not stop");
    buf->state = old;
    return false;
  }
  PMF_DEBUG_OBJECT(buf, "stopped");
  return true;
}

// Waits (object lock held) for the device side to process a segment. False when the caller
// has to stop: the buffer cannot be started, or it flushes.
bool wait_segment(PmfRingBuffer *buf) {
  if (buf->flushing)
    return false;
  // Starting from here means that a playing device begins when the first commit finds the ring
  // full, with sound already in place.
  if (buf->state != PMF_RING_BUFFER_STATE_STARTED && !start_locked(buf))
    return false;
  // The wait gives up the object lock while it sleeps. A wake-up tells only that something
  // changed, so callers go round their loop and compare with segdone again.
  PMF_RING_BUFFER_WAIT(buf);
  return !buf->flushing;
}

// Where frames go when a commit lays down |out| positions from |in| frames: advances the
// input frame each time the carried fraction passes a whole output step.
struct Stretch {
  gint in;
  gint out;  // positive
  // Belongs to the caller, so the fraction carries over from one commit to the next and the
  // stretching has no seams.
  gint *accum;
  gint taken = 0;  // input frames consumed

  // Called once per output position. With 2 frames in, 3 positions out and no carry, the positions
  // get frames 0, 0 and 1; with 3 in and 2 out they get frames 0 and 1, and frame 2 is skipped.
  // Equal counts take one frame per position.
  void step() {
    *accum += in;
    while (*accum >= out) {
      *accum -= out;
      taken++;
    }
  }
};

}  // namespace

static void pmf_ring_buffer_class_init(PmfRingBufferClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = ring_buffer_finalize;
}

static void pmf_ring_buffer_init(PmfRingBuffer *buf) {
  buf->priv = static_cast<PmfRingBufferPrivate *>(pmf_ring_buffer_get_instance_private(buf));
  g_cond_init(&buf->priv->cond);
  buf->cond = &buf->priv->cond;
  buf->state = PMF_RING_BUFFER_STATE_STOPPED;
  // Nothing can start or wait until the user of the ring buffer turns flushing off.
  buf->flushing = TRUE;
}

void pmf_ring_buffer_set_callback(PmfRingBuffer *buf, PmfRingBufferCallback cb,
                                  gpointer user_data) {
  g_return_if_fail(PMF_IS_RING_BUFFER(buf));
  MutexGuard guard(pmf::object_lock(buf));
  // The function and its data change under one lock, and prepare_read copies them under the same
  // lock, so they always match.
  buf->callback = cb;
  buf->cb_data = user_data;
}

gboolean pmf_ring_buffer_open_device(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), FALSE);
  MutexGuard guard(pmf::object_lock(buf));
  if (buf->open) {
    PMF_DEBUG_OBJECT(buf, "device already open");
    return TRUE;
  }
  PmfRingBufferClass *klass = klass_of(buf);
  // Device hooks are called with the object lock held, here and in the rest of the file, so they
  // must not call functions that take it again.
  if (klass->open_device && !klass->open_device(buf)) {
    PMF_DEBUG_OBJECT(buf, "failed to open the device");
    return FALSE;
  }
  buf->open = TRUE;
  return TRUE;
}

gboolean pmf_ring_buffer_close_device(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), FALSE);
  MutexGuard guard(pmf::object_lock(buf));
  if (!buf->open)
    return TRUE;
  // The format has to be released before the device is closed; the call is refused otherwise.
  g_return_val_if_fail(!buf->acquired, FALSE);
  PmfRingBufferClass *klass = klass_of(buf);
  if (klass->close_device && !klass->close_device(buf)) {
    PMF_DEBUG_OBJECT(buf, "failed to close the device");
    return FALSE;
  }
  buf->open = FALSE;
  return TRUE;
}

gboolean pmf_ring_buffer_device_is_open(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), FALSE);
  MutexGuard guard(pmf::object_lock(buf));
  return buf->open;
}

gboolean pmf_ring_buffer_acquire(PmfRingBuffer *buf, PmfRingBufferSpec *spec) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), FALSE);
  g_return_val_if_fail(spec != nullptr, FALSE);
  MutexGuard guard(pmf::object_lock(buf));
  if (!buf->open || buf->acquired) {
    PMF_DEBUG_OBJECT(buf, "cannot acquire: device open %d, acquired %d", buf->open, buf->acquired);
    return FALSE;
  }
  PmfCaps *old_caps = buf->spec.caps;
  // The struct copy brings along the caller's caps pointer, so the next line takes a reference for
  // the buffer itself. The old caps are dropped last, as they may be the same object.
  buf->spec = *spec;
  buf->spec.caps = spec->caps ? pmf_caps_ref(spec->caps) : nullptr;
  if (old_caps)
    pmf_caps_unref(old_caps);

  PmfRingBufferClass *klass = klass_of(buf);
  // Reset before the hook, which may then set a count for the new format.
  buf->priv->device_segments = 0;
  if (klass->acquire && !klass->acquire(buf, &buf->spec)) {
    PMF_DEBUG_OBJECT(buf, "the device refused the format");
    return FALSE;
  }
  // Read after the hook, since it gets the spec by pointer and may have changed the layout.
  const gint bps = buf->spec.bytes_per_sample;
  const gint segsize = buf->spec.segsize;
  const gint segtotal = buf->spec.segtotal;
  // Later code divides by these values and relies on frames that do not straddle two segments. The
  // size of the whole ring has to fit a gint.
  if (bps <= 0 || segsize < bps || segsize % bps != 0 || segtotal < 1 ||
      static_cast<guint64>(segsize) * static_cast<guint64>(segtotal) > G_MAXINT) {
    PMF_WARNING_OBJECT(buf, "unusable layout: %d segments of %d bytes, %d bytes per frame",
                       segtotal, segsize, bps);
    // The device has already accepted the format, so it gets it back before the call fails.
    if (klass->release)
      klass->release(buf);
    return FALSE;
  }
  buf->samples_per_seg = segsize / bps;
  g_free(buf->empty_seg);
  buf->empty_seg = static_cast<guint8 *>(g_malloc(static_cast<gsize>(segsize)));
  const gint silence_len = std::min<gint>(bps, sizeof buf->spec.silence_sample);
  // Repeats the silence of one frame over the segment. As segsize is a multiple of bps, the
  // pattern of a frame that fits silence_sample starts anew at each frame.
  for (gint i = 0; i < segsize; i++)
    buf->empty_seg[i] = buf->spec.silence_sample[i % silence_len];
  g_free(buf->memory);
  buf->memory = static_cast<guint8 *>(g_malloc(static_cast<gsize>(segsize) * segtotal));
  for (gint seg = 0; seg < segtotal; seg++)
    clear_segment_locked(buf, static_cast<guint64>(seg));
  // Sample position 0 is the first sample after each acquire.
  buf->segdone = 0;
  buf->priv->device_holds_segment = false;
  buf->acquired = TRUE;
  PMF_DEBUG_OBJECT(buf, "acquired %d segments of %d bytes (%d frames)", segtotal, segsize,
                   buf->samples_per_seg);
  return TRUE;
}

gboolean pmf_ring_buffer_release(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), FALSE);
  MutexGuard guard(pmf::object_lock(buf));
  if (!buf->acquired)
    return TRUE;
  // The device is stopped before it loses the format. Should the release hook then fail, the
  // buffer stays acquired and keeps its memory.
  stop_locked(buf);
  PmfRingBufferClass *klass = klass_of(buf);
  if (klass->release && !klass->release(buf)) {
    PMF_DEBUG_OBJECT(buf, "the device failed to release the format");
    return FALSE;
  }
  buf->acquired = FALSE;
  g_free(buf->memory);
  buf->memory = nullptr;
  g_free(buf->empty_seg);
  buf->empty_seg = nullptr;
  // Wakes ring_buffer_wait_processed, which ends once the buffer is no longer acquired.
  PMF_RING_BUFFER_BROADCAST(buf);
  return TRUE;
}

gboolean pmf_ring_buffer_is_acquired(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), FALSE);
  MutexGuard guard(pmf::object_lock(buf));
  return buf->acquired;
}

void pmf_ring_buffer_may_start(PmfRingBuffer *buf, gboolean allowed) {
  g_return_if_fail(PMF_IS_RING_BUFFER(buf));
  MutexGuard guard(pmf::object_lock(buf));
  // Changes the permission alone: a running device goes on, and an idle one waits for the next
  // start.
  buf->may_start = allowed;
}

void pmf_ring_buffer_set_flushing(PmfRingBuffer *buf, gboolean flushing) {
  g_return_if_fail(PMF_IS_RING_BUFFER(buf));
  MutexGuard guard(pmf::object_lock(buf));
  buf->flushing = flushing;
  if (flushing) {
    // pause_locked wakes sleepers only if the device was running, hence the broadcast that follows
    // for the other states.
    pause_locked(buf);
    PMF_RING_BUFFER_BROADCAST(buf);
  } else if (buf->acquired) {
    // Samples from before the flush must not be heard or read afterwards. segdone is left alone,
    // so positions continue, and the device stays paused until the next start or wait.
    for (gint seg = 0; seg < buf->spec.segtotal; seg++)
      clear_segment_locked(buf, static_cast<guint64>(seg));
  }
}

gboolean pmf_ring_buffer_start(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), FALSE);
  MutexGuard guard(pmf::object_lock(buf));
  return start_locked(buf);
}

gboolean pmf_ring_buffer_pause(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), FALSE);
  MutexGuard guard(pmf::object_lock(buf));
  return !buf->flushing && pause_locked(buf);
}

gboolean pmf_ring_buffer_stop(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), FALSE);
  MutexGuard guard(pmf::object_lock(buf));
  return stop_locked(buf);
}

PmfRingBufferState pmf_ring_buffer_get_state(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), PMF_RING_BUFFER_STATE_STOPPED);
  MutexGuard guard(pmf::object_lock(buf));
  return static_cast<PmfRingBufferState>(buf->state);
}

guint pmf_ring_buffer_delay(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), 0);
  MutexGuard guard(pmf::object_lock(buf));
  PmfRingBufferClass *klass = klass_of(buf);
  // Zero also stands for a device that has no way to tell its delay.
  if (!buf->open || !buf->acquired || !klass->delay)
    return 0;
  return klass->delay(buf);
}

guint64 pmf_ring_buffer_samples_done(PmfRingBuffer *buf) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), 0);
  MutexGuard guard(pmf::object_lock(buf));
  // Counts whole segments, so the value moves in steps of samples_per_seg.
  return buf->segdone * static_cast<guint64>(buf->samples_per_seg);
}

guint pmf_ring_buffer_commit(PmfRingBuffer *buf, guint64 sample, guint8 *data, guint len) {
  gint accum = 0;
  g_return_val_if_fail(len <= G_MAXINT, 0);
  // Equal counts and an empty carry put exactly one frame at each position.
  return pmf_ring_buffer_commit_full(buf, &sample, data, static_cast<gint>(len),
                                     static_cast<gint>(len), &accum);
}

guint pmf_ring_buffer_commit_full(PmfRingBuffer *buf, guint64 *sample, guint8 *data,
                                  gint in_samples, gint out_samples, gint *accum) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), 0);
  g_return_val_if_fail(sample != nullptr && accum != nullptr, 0);
  g_return_val_if_fail(in_samples >= 0, 0);
  g_return_val_if_fail(data != nullptr || in_samples == 0, 0);
  MutexGuard guard(pmf::object_lock(buf));
  if (!buf->acquired || in_samples == 0 || out_samples == 0)
    return 0;

  const bool reverse = out_samples < 0;
  const gint out_total = reverse ? -out_samples : out_samples;
  const gsize bps = static_cast<gsize>(buf->spec.bytes_per_sample);
  const guint64 sps = static_cast<guint64>(buf->samples_per_seg);
  const guint64 segtotal = static_cast<guint64>(buf->spec.segtotal);
  // Works through one run of positions per round, forwards or, for a negative out_samples,
  // backwards. When a wait is broken off, the return value tells how many input frames were used,
  // and *sample and *accum stand where the commit stopped.
  Stretch stretch{in_samples, out_total, accum};
  gint out_done = 0;

  while (out_done < out_total && stretch.taken < in_samples) {
    const guint64 position = *sample;
    const guint64 segment = position / sps;
    // With segdone at 10 and 4 segments, 10 to 13 fit. Segment 14 would share the slot of 10,
    // which is not finished yet.
    if (segment >= buf->segdone + segtotal) {
      // Too far ahead: wait for the device to make room.
      if (!wait_segment(buf))
        break;
      continue;
    }
    // The run of positions inside this segment, in the direction of the commit.
    const guint64 in_segment = position % sps;
    // With 480 frames per segment, position 1000 is frame 40 of segment 2: 440 positions remain
    // going forwards, and 41 going backwards, down to 960.
    const guint64 room = reverse ? in_segment + 1 : sps - in_segment;
    const gint run = static_cast<gint>(std::min<guint64>(room, out_total - out_done));
    // Late frames are stepped over without being written. They still count as used, so the frames
    // after them land at their proper positions.
    const bool late =
        segment < buf->segdone || (segment == buf->segdone && buf->priv->device_holds_segment);
    gint i = 0;
    for (; i < run && stretch.taken < in_samples; i++) {
      const guint64 at = reverse ? position - i : position + i;
      if (!late) {
        // Copied frame by frame, since stretching can repeat or skip input frames.
        memcpy(buf->memory + segment_offset(buf, segment) + (at % sps) * bps,
               data + static_cast<gsize>(stretch.taken) * bps, bps);
      }
      stretch.step();
    }
    if (late)
      PMF_DEBUG_OBJECT(buf, "dropped %d frames of segment %" G_GUINT64_FORMAT ", already played", i,
                       segment);
    out_done += i;
    // Going back from position 5, six frames cover 5 to 0. Subtracting six from the unsigned
    // position would wrap to a huge number.
    if (reverse && position + 1 == static_cast<guint64>(i)) {
      // Reached the first position: nothing lies before it.
      *sample = 0;
      break;
    }
    *sample = reverse ? position - i : position + i;
  }
  // A carry left by an earlier call with more output positions can make the last step take more
  // frames than were given, so the count is capped.
  return static_cast<guint>(std::min(stretch.taken, in_samples));
}

guint pmf_ring_buffer_read(PmfRingBuffer *buf, guint64 sample, guint8 *data, guint len) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), 0);
  g_return_val_if_fail(data != nullptr || len == 0, 0);
  MutexGuard guard(pmf::object_lock(buf));
  if (!buf->acquired)
    return 0;
  const gsize bps = static_cast<gsize>(buf->spec.bytes_per_sample);
  const guint64 sps = static_cast<guint64>(buf->samples_per_seg);
  const guint64 segtotal = static_cast<guint64>(buf->spec.segtotal);
  guint done = 0;
  while (done < len) {
    const guint64 position = sample + done;
    const guint64 segment = position / sps;
    // The segment at segdone is still being filled. With segdone at 3 and 480 samples per segment,
    // position 1439 can be read and 1440 has to wait.
    if (segment >= buf->segdone) {
      // Not recorded yet.
      if (!wait_segment(buf))
        break;
      continue;
    }
    const guint64 in_segment = position % sps;
    const guint run = static_cast<guint>(std::min<guint64>(sps - in_segment, len - done));
    guint8 *out = data + done * bps;
    // With 4 segments and segdone at 10, segment 5 is gone and 7 to 9 are intact. Segment 6 shares
    // its slot with 10, so it is lost from the moment the device takes that one.
    if (segment + segtotal < buf->segdone ||
        (segment + segtotal == buf->segdone && buf->priv->device_holds_segment)) {
      PMF_DEBUG_OBJECT(buf, "segment %" G_GUINT64_FORMAT " was overwritten, reading silence",
                       segment);
      // Silence counts as read, so the samples after the gap keep their places in the caller's
      // memory.
      memcpy(out, buf->empty_seg, run * bps);
    } else {
      memcpy(out, buf->memory + segment_offset(buf, segment) + in_segment * bps, run * bps);
    }
    done += run;
  }
  return done;
}

gboolean pmf_ring_buffer_prepare_read(PmfRingBuffer *buf, gint *segment, guint8 **readptr,
                                      gint *len) {
  g_return_val_if_fail(PMF_IS_RING_BUFFER(buf), FALSE);
  g_return_val_if_fail(segment != nullptr && readptr != nullptr && len != nullptr, FALSE);
  PmfRingBufferCallback callback;
  gpointer cb_data;
  {
    MutexGuard guard(pmf::object_lock(buf));
    if (!buf->acquired || buf->state != PMF_RING_BUFFER_STATE_STARTED)
      return FALSE;
    *segment = static_cast<gint>(buf->segdone % static_cast<guint64>(buf->spec.segtotal));
    *readptr = buf->memory + segment_offset(buf, buf->segdone);
    *len = buf->spec.segsize;
    // From here until the segment is finished this mark, and not the lock, keeps commits and reads
    // off the memory handed out.
    buf->priv->device_holds_segment = true;
    callback = buf->callback;
    cb_data = buf->cb_data;
  }
  // Called without the lock, so a slow callback does not hold up commits and reads, and it may
  // itself use functions that take the lock.
  if (callback)
    callback(buf, *readptr, static_cast<guint>(*len), cb_data);
  return TRUE;
}

void pmf_ring_buffer_advance(PmfRingBuffer *buf, guint advance) {
  g_return_if_fail(PMF_IS_RING_BUFFER(buf));
  MutexGuard guard(pmf::object_lock(buf));
  // The memory is not cleared, unlike in ring_buffer_finish_segment: after a recording, readers
  // still need what the segment holds.
  buf->segdone += advance;
  buf->priv->device_holds_segment = false;
  PMF_RING_BUFFER_BROADCAST(buf);
}

void pmf_ring_buffer_clear(PmfRingBuffer *buf, gint segment) {
  g_return_if_fail(PMF_IS_RING_BUFFER(buf));
  g_return_if_fail(segment >= 0);
  MutexGuard guard(pmf::object_lock(buf));
  // Without a format there is neither memory nor a segment count to wrap by.
  if (buf->acquired)
    clear_segment_locked(buf, static_cast<guint64>(segment));
}

void pmf_ring_buffer_clear_all(PmfRingBuffer *buf) {
  g_return_if_fail(PMF_IS_RING_BUFFER(buf));
  MutexGuard guard(pmf::object_lock(buf));
  if (!buf->acquired)
    return;
  for (gint seg = 0; seg < buf->spec.segtotal; seg++)
    clear_segment_locked(buf, static_cast<guint64>(seg));
}

namespace pmf::detail {

void ring_buffer_finish_segment(PmfRingBuffer *buf, gint segment) {
  MutexGuard guard(pmf::object_lock(buf));
  // Leaves silence behind, so old sound is not repeated if no commit arrives in time. Clearing and
  // counting share one lock hold: once the segment is counted, a waiting commit may fill the slot,
  // and a later clear would wipe its samples.
  if (buf->acquired)
    clear_segment_locked(buf, static_cast<guint64>(segment));
  buf->segdone++;
  buf->priv->device_holds_segment = false;
  PMF_RING_BUFFER_BROADCAST(buf);
}

bool ring_buffer_wait_processed(PmfRingBuffer *buf, guint64 sample) {
  MutexGuard guard(pmf::object_lock(buf));
  // With 480 samples per segment, waiting for sample 1000 ends at segdone 3, as 960 falls short
  // and 1440 does not. The result is false when the wait is broken off or the format is released.
  while (buf->acquired && buf->segdone * static_cast<guint64>(buf->samples_per_seg) < sample) {
    if (!wait_segment(buf))
      return false;
  }
  return buf->acquired;
}

void ring_buffer_set_device_segments_locked(PmfRingBuffer *buf, gint segments) {
  // The caller holds the object lock, as a device hook does during acquire. Negative counts become
  // zero.
  buf->priv->device_segments = std::max(segments, 0);
}

gint ring_buffer_device_segments(PmfRingBuffer *buf) {
  MutexGuard guard(pmf::object_lock(buf));
  return buf->acquired ? buf->priv->device_segments : 0;
}

}  // namespace pmf::detail
