// The private state of PmfBaseSink and the functions its source files share.
#pragma once

#include <pmf/base/pmfbasesink.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/publishedref.h>
#include <pmf/cxx/ref.h>

#include <atomic>

PMF_DEBUG_CATEGORY_EXTERN(pmf_base_sink_debug);

struct _PmfBaseSinkPrivate {
  // Under the object lock.
  struct Locked {
    bool async_enabled = true;
    PmfClockTimeDiff ts_offset = 0;
    gint64 max_lateness = -1;
    PmfClockTime render_delay = 0;
    guint blocksize = 4096;
    PmfClockTime latency = 0;   // configured by the pipeline
    bool have_latency = false;  // prerolled: latency is known
  };
  pmf::ObjectLocked<Locked> locked;

  // What the sink's preroll_lock, preroll_cond and preroll_queue point to: kept here, beside
  // the state the streaming thread reads for every buffer, instead of in blocks of their own.
  GMutex preroll_lock_storage{};
  GCond preroll_cond_storage{};
  GQueue preroll_queue_storage G_QUEUE_INIT;

  // Set by the streaming thread for every buffer without a lock, read by any thread:
  // "last-buffer", the last buffer prerolled or rendered.
  pmf::PublishedRef<PmfBuffer, pmf::detail::mini_object_ref, pmf::detail::mini_object_unref>
      last_buffer;
  // Stream times of the last buffer prerolled or rendered, for position queries.
  std::atomic<PmfClockTime> current_sstart{PMF_CLOCK_TIME_NONE};
  std::atomic<PmfClockTime> current_sstop{PMF_CLOCK_TIME_NONE};

  std::atomic<bool> qos_enabled{false};

  // Under the preroll lock:
  PmfSegment clip_segment;    // the segment as it arrives, for clipping incoming buffers
  bool received_eos = false;  // end of stream arrived: refuse more data
  bool commited = true;       // the last state change was completed
  bool call_preroll = true;   // the next buffer is a preroll buffer
  guint32 seqnum = 0;         // of the last event handled
  // Running times of the object being rendered, and where end of stream syncs.
  PmfClockTime current_rstart = PMF_CLOCK_TIME_NONE;
  PmfClockTime current_rstop = PMF_CLOCK_TIME_NONE;
  PmfClockTimeDiff current_jitter = 0;
  PmfClockTime eos_rtime = PMF_CLOCK_TIME_NONE;
  // Quality of service: running averages and when the last buffer left the sink.
  PmfClockTime avg_pt = PMF_CLOCK_TIME_NONE;
  PmfClockTime avg_duration = PMF_CLOCK_TIME_NONE;
  gdouble avg_rate = -1.0;
  PmfClockTime last_left = PMF_CLOCK_TIME_NONE;
  guint64 rendered = 0;
  guint64 dropped = 0;
  // A frame step asked while prerolled: buffers are skipped, not rendered, until |amount|
  // (buffers, or time) is covered; then the next buffer prerolls.
  struct Step {
    bool active = false;
    PmfFormat format = PMF_FORMAT_UNDEFINED;
    guint64 amount = 0;
    gdouble rate = 1.0;
    bool flush = true;
    bool intermediate = false;
    guint64 buffers = 0;        // skipped so far
    PmfClockTime duration = 0;  // of the buffers skipped so far
  } step;
};

namespace pmf::detail {

inline PmfBaseSinkClass *base_sink_class(PmfBaseSink *sink) {
  return PMF_BASE_SINK_GET_CLASS(sink);
}

// "sync", read without the object lock: it is written atomically under it.
inline bool base_sink_syncs(PmfBaseSink *sink) {
  return std::atomic_ref<gboolean>(sink->sync).load(std::memory_order_relaxed);
}

// What a mini-object that reaches the sink is. Told once, where it comes in (the pad function
// it came through says it), and carried along with it.
enum class SinkObjectKind { kBuffer, kBufferList, kEvent };

// The first buffer of |obj| of |kind| when it is a buffer or a buffer list, or NULL.
inline PmfBuffer *base_sink_first_buffer(PmfMiniObject *obj, SinkObjectKind kind) {
  switch (kind) {
    case SinkObjectKind::kBuffer:
      return PMF_BUFFER_CAST(obj);
    case SinkObjectKind::kBufferList:
      return pmf_buffer_list_get(PMF_BUFFER_LIST_CAST(obj), 0, 0);
    case SinkObjectKind::kEvent:
      break;
  }
  return nullptr;
}

// The times between which a buffer renders.
struct BufferTimes {
  PmfClockTime start = PMF_CLOCK_TIME_NONE;
  PmfClockTime stop = PMF_CLOCK_TIME_NONE;
  // Whether get_times gave a start. Without one the buffer is not synchronised, and the
  // times are its timestamp and duration: it is still clipped and still sets the position.
  bool sync = true;
};

void base_sink_default_get_times(PmfBaseSink *sink, PmfBuffer *buffer, PmfClockTime *start,
                                 PmfClockTime *end) noexcept;

// Works out the times of |buffer| once; they are then carried with it to its rendering.
inline BufferTimes base_sink_buffer_times(PmfBaseSink *sink, PmfBuffer *buffer) {
  BufferTimes times;
  PmfBaseSinkClass *klass = base_sink_class(sink);
  if (klass->get_times == base_sink_default_get_times)
    pmf_buffer_get_times(buffer, &times.start, &times.stop);
  else if (klass->get_times)
    klass->get_times(sink, buffer, &times.start, &times.stop);
  if (!PMF_CLOCK_TIME_IS_VALID(times.start)) {
    pmf_buffer_get_times(buffer, &times.start, &times.stop);
    times.sync = false;
  }
  return times;
}

// Whether a buffer goes to the subclass as it comes: the sink is prerolled, nothing waits in
// the preroll queue, and "sync" is off. Preroll lock held.
inline bool base_sink_renders_unsynced(PmfBaseSink *sink) {
  return !sink->need_preroll && sink->preroll_queue->length == 0 && !base_sink_syncs(sink);
}

// Nothing waits in the preroll queue any more: its counts start again. Preroll lock held.
inline void base_sink_clear_queue_counts(PmfBaseSink *sink) {
  sink->preroll_queued = 0;
  sink->buffers_queued = 0;
  sink->events_queued = 0;
}

// Flushing on (unlocks the subclass and the clock, drops what is queued, needs preroll
// again) or off. Takes the preroll lock.
void base_sink_set_flushing(PmfBaseSink *sink, bool flushing);
// Drops what waits in the preroll queue and forgets end of stream. Preroll lock held.
void base_sink_flush_preroll_queue(PmfBaseSink *sink);
// Queues or renders |obj| (transfer full) of |kind|: the first prerollable object prerolls,
// then up to "preroll-queue-len" wait in the queue. |times| (may be NULL) are those of the
// first buffer of a buffer or list, worked out already. Preroll lock held.
PmfFlowReturn base_sink_queue_object(PmfBaseSink *sink, PmfMiniObject *obj, SinkObjectKind kind,
                                     bool prerollable, const BufferTimes *times = nullptr);

// What synchronising an object found.
struct SyncOutcome {
  bool late = false;             // a buffer came too late to render
  bool stepped = false;          // a frame step skips the buffer
  bool last_buffer_set = false;  // the buffer to render is "last-buffer" already
};
// Synchronises |obj| of |kind| (preroll first, then the clock); |times| as for
// base_sink_queue_object. Preroll lock held.
PmfFlowReturn base_sink_do_sync(PmfBaseSink *sink, PmfMiniObject *obj, SinkObjectKind kind,
                                const BufferTimes *times, SyncOutcome *outcome);
// Renders |buffer| (transfer full), of which |own| are the times, in the common case: the
// sink is prerolled, nothing waits in the preroll queue, and "sync" is off. Does what
// base_sink_do_sync and rendering do then, without the generic steps. Preroll lock held.
PmfFlowReturn base_sink_render_unsynced(PmfBaseSink *sink, PmfBuffer *buffer,
                                        const BufferTimes &own);
// Starts the frame step of |event| (transfer none): the sink must be prerolled in PAUSED. It
// loses its state and prerolls again once the step is done. Whether it was taken.
bool base_sink_start_step(PmfBaseSink *sink, PmfEvent *event);
// Counts a buffer between stream times |start| and |stop| as skipped by the step, which ends
// once it covers its amount. Preroll lock held.
void base_sink_step_over(PmfBaseSink *sink, PmfClockTime start, PmfClockTime stop);
// Ends the step, at end of stream when |eos|: posts step-done, and the next buffer prerolls.
// Preroll lock held.
void base_sink_finish_step(PmfBaseSink *sink, bool eos);
// Sends a QoS event for the buffer just rendered or dropped; called with "qos" on. Preroll
// lock held.
void base_sink_perform_qos(PmfBaseSink *sink, bool dropped);
// Counts a buffer or list that was rendered (not when |late|: it was dropped), and sends QoS
// for it with "qos" on. Preroll lock held.
inline void base_sink_count_rendered(PmfBaseSink *sink, bool late) {
  PmfBaseSinkPrivate *priv = sink->priv;
  if (!late)
    ++priv->rendered;
  if (priv->qos_enabled.load(std::memory_order_relaxed))
    base_sink_perform_qos(sink, late);
}
// Forgets the QoS averages.
void base_sink_reset_qos(PmfBaseSink *sink);
// Keeps |buffer| (transfer none, may be NULL) as "last-buffer".
inline void base_sink_set_last_buffer(PmfBaseSink *sink, PmfBuffer *buffer) {
  sink->priv->last_buffer.set(buffer);
}
// The same with the caller's reference (transfer full). "last-buffer" is replaced only by the
// streaming thread, or with the stream lock or the pads stopped: while the streaming thread
// renders the buffer, that reference keeps it.
inline void base_sink_take_last_buffer(PmfBaseSink *sink, PmfBuffer *buffer) {
  sink->priv->last_buffer.take(buffer);
}

// The pad functions.
PmfFlowReturn base_sink_pad_chain(PmfPad *pad, PmfBuffer *buffer) noexcept;
PmfFlowReturn base_sink_pad_chain_list(PmfPad *pad, PmfBufferList *list) noexcept;
gboolean base_sink_pad_event(PmfPad *pad, PmfEvent *event) noexcept;
gboolean base_sink_default_activate_pull(PmfBaseSink *sink, gboolean active) noexcept;
gboolean base_sink_default_query(PmfBaseSink *sink, PmfQuery *query) noexcept;
PmfCaps *base_sink_pad_getcaps(PmfPad *pad) noexcept;
gboolean base_sink_pad_setcaps(PmfPad *pad, PmfCaps *caps) noexcept;
void base_sink_pad_fixate(PmfPad *pad, PmfCaps *caps) noexcept;
PmfFlowReturn base_sink_pad_buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                                         PmfBuffer **buf) noexcept;

}  // namespace pmf::detail
