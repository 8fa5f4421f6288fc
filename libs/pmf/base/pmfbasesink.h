/* PmfBaseSink: the base class of sink elements, with one sink pad "sink".
 *
 * A subclass says what to do with a buffer (render, and preroll for the first buffer in
 * PAUSED) and the base class runs the rest:
 *
 * Preroll: going to PAUSED completes (asynchronously, with async-start and async-done
 * messages, unless "async" is off) when the first buffer or end of stream arrives; the
 * streaming thread then waits in the preroll lock until PLAYING. "preroll-queue-len" lets
 * that many more buffers queue up before the thread blocks.
 *
 * Synchronisation: with "sync" on, each buffer is rendered when the clock reaches its
 * running time (its start from get_times, in the segment, plus the latency of the pipeline
 * and "ts-offset", less "render-delay"). A buffer later than "max-lateness" is dropped; with
 * "qos" on, every buffer sends a QoS event upstream telling how late it was. End of stream
 * is synchronised to the end of the last buffer, then posted as an EOS message.
 *
 * Flushing: flush-start unlocks the subclass and the clock wait and drops what is queued;
 * the sink loses its preroll (and its state with "async") and prerolls again after
 * flush-stop. Pull mode: a subclass that sets can_activate_pull drives upstream from a task
 * of its own on the sink pad (activate_pull), reading "blocksize" bytes at a time from
 * offset; the sink chooses the format and, while it pulls, offers upstream only that one.
 *
 * Locks: the preroll lock (a GMutex) is held while data passes the sink: around preroll,
 * render and the waits, which release it while they block. It guards the preroll state (the
 * fields below it). The object lock guards the properties, the segment as read by queries,
 * and the latency; the streaming thread, which writes the segment, reads it without. Unlock runs
 * without the preroll lock, unlock_stop with it. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_BASE_SINK (pmf_base_sink_get_type())
#define PMF_BASE_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_SINK, PmfBaseSink))
#define PMF_BASE_SINK_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_SINK, PmfBaseSinkClass))
#define PMF_BASE_SINK_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_SINK, PmfBaseSinkClass))
#define PMF_IS_BASE_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_SINK))
#define PMF_IS_BASE_SINK_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_BASE_SINK))
#define PMF_BASE_SINK_CAST(obj) ((PmfBaseSink *)(obj))

typedef struct _PmfBaseSink PmfBaseSink;
typedef struct _PmfBaseSinkClass PmfBaseSinkClass;
typedef struct _PmfBaseSinkPrivate PmfBaseSinkPrivate;

/* The sink pad. */
#define PMF_BASE_SINK_PAD(obj) (PMF_BASE_SINK_CAST(obj)->sinkpad)

/* The preroll lock and its condition (see above). */
#define PMF_BASE_SINK_GET_PREROLL_LOCK(obj) (PMF_BASE_SINK_CAST(obj)->preroll_lock)
#define PMF_BASE_SINK_PREROLL_LOCK(obj) g_mutex_lock(PMF_BASE_SINK_GET_PREROLL_LOCK(obj))
#define PMF_BASE_SINK_PREROLL_TRYLOCK(obj) g_mutex_trylock(PMF_BASE_SINK_GET_PREROLL_LOCK(obj))
#define PMF_BASE_SINK_PREROLL_UNLOCK(obj) g_mutex_unlock(PMF_BASE_SINK_GET_PREROLL_LOCK(obj))
#define PMF_BASE_SINK_GET_PREROLL_COND(obj) (PMF_BASE_SINK_CAST(obj)->preroll_cond)
#define PMF_BASE_SINK_PREROLL_WAIT(obj) \
  g_cond_wait(PMF_BASE_SINK_GET_PREROLL_COND(obj), PMF_BASE_SINK_GET_PREROLL_LOCK(obj))
#define PMF_BASE_SINK_PREROLL_SIGNAL(obj) g_cond_signal(PMF_BASE_SINK_GET_PREROLL_COND(obj))
#define PMF_BASE_SINK_PREROLL_BROADCAST(obj) g_cond_broadcast(PMF_BASE_SINK_GET_PREROLL_COND(obj))

struct _PmfBaseSink {
  PmfElement element;

  /*< protected >*/
  PmfPad *sinkpad;
  PmfActivateMode pad_mode;

  /* Pull mode: the byte offset of the next pull. */
  guint64 offset;
  /* Whether the sink pad may work in pull mode (FALSE) or push mode (TRUE); set by the
   * subclass in instance set-up. */
  gboolean can_activate_pull;
  gboolean can_activate_push;

  /* Under the preroll lock: */
  GMutex *preroll_lock;
  GCond *preroll_cond;
  GQueue *preroll_queue;      /* buffers and events waiting to be rendered */
  gint preroll_queue_max_len; /* "preroll-queue-len" */
  gint preroll_queued;        /* prerollable objects in the queue */
  gint buffers_queued;
  gint events_queued;
  gboolean eos; /* end of stream was rendered (also read with the object lock) */
  gboolean eos_queued;
  gboolean need_preroll;  /* the streaming thread must wait for PLAYING */
  gboolean have_preroll;  /* a thread waits in the preroll lock */
  gboolean playing_async; /* the state change waits for preroll */
  gboolean have_newsegment;
  PmfSegment segment;  /* the segment in which buffers are rendered */
  PmfClockID clock_id; /* the clock wait in progress, or NULL */
  PmfClockTime end_time;
  gboolean sync; /* "sync", written atomically under the object lock */
  gboolean flushing;

  /*< private >*/
  PmfBaseSinkPrivate *priv;
  gpointer _pmf_reserved[4];
};

/* The virtual functions, in this order. Each is optional; the defaults are said. */
struct _PmfBaseSinkClass {
  PmfElementClass parent_class;

  /* The caps the sink accepts now (transfer full); NULL: the template caps. */
  PmfCaps *(*get_caps)(PmfBaseSink *sink);
  /* Told the caps of the stream (transfer none); FALSE refuses them. */
  gboolean (*set_caps)(PmfBaseSink *sink, PmfCaps *caps);
  /* Allocates a buffer for upstream (transfer full in |*buf|); NULL leaves it to the pad. */
  PmfFlowReturn (*buffer_alloc)(PmfBaseSink *sink, guint64 offset, guint size, PmfCaps *caps,
                                PmfBuffer **buf);
  /* The times between which |buffer| is rendered; a |start| of PMF_CLOCK_TIME_NONE means
   * no synchronisation. The default: timestamp and timestamp + duration. */
  void (*get_times)(PmfBaseSink *sink, PmfBuffer *buffer, PmfClockTime *start, PmfClockTime *end);
  /* Opens and closes resources: start on READY to PAUSED, stop on PAUSED to READY. */
  gboolean (*start)(PmfBaseSink *sink);
  gboolean (*stop)(PmfBaseSink *sink);
  /* Makes a blocked render or preroll return soon (without the preroll lock). */
  gboolean (*unlock)(PmfBaseSink *sink);
  /* Told every event that reaches the sink (transfer none); serialized events in stream
   * order with the buffers. Its result is the event's. */
  gboolean (*event)(PmfBaseSink *sink, PmfEvent *event);
  /* Shows the first buffer in PAUSED (preroll lock held). */
  PmfFlowReturn (*preroll)(PmfBaseSink *sink, PmfBuffer *buffer);
  /* Renders a buffer at its time (preroll lock held). */
  PmfFlowReturn (*render)(PmfBaseSink *sink, PmfBuffer *buffer);
  /* Told that the sink reached PLAYING after its preroll completed while PLAYING was
   * asked (object lock not held). */
  PmfStateChangeReturn (*async_play)(PmfBaseSink *sink);
  /* Starts (|active|) or stops driving upstream in pull mode; the default runs a task on
   * the sink pad that pulls "blocksize" bytes at a time. */
  gboolean (*activate_pull)(PmfBaseSink *sink, gboolean active);
  /* Narrows writable |caps| when the sink chooses the format in pull mode. */
  void (*fixate)(PmfBaseSink *sink, PmfCaps *caps);
  /* Ends an unlock request (preroll lock held). */
  gboolean (*unlock_stop)(PmfBaseSink *sink);
  /* Renders a list of buffers; without it each group is rendered as one buffer. */
  PmfFlowReturn (*render_list)(PmfBaseSink *sink, PmfBufferList *buffer_list);
  /* Answers a query (transfer none); the default answers position, latency and segment
   * and asks upstream for the rest. */
  gboolean (*query)(PmfBaseSink *sink, PmfQuery *query);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_base_sink_get_type(void);

/* Waits in the preroll lock until the sink goes to PLAYING (OK) or flushes (WRONG_STATE).
 * For render functions that were unlocked while paused. Preroll lock held. */
PmfFlowReturn pmf_base_sink_wait_preroll(PmfBaseSink *sink);
/* Prerolls on |obj| (a buffer, buffer list or event) and waits for PLAYING when needed:
 * what a subclass calls before a long render. Preroll lock held. */
PmfFlowReturn pmf_base_sink_do_preroll(PmfBaseSink *sink, PmfMiniObject *obj);
/* Waits, with the preroll lock released, for the clock to reach running time |time| (the
 * caller adds latency and offsets). |jitter| (may be NULL) receives how late the wait ended.
 * OK or EARLY, UNSCHEDULED when unlocked, BADTIME without a valid time, without a clock or
 * with "sync" off. Preroll lock held. */
PmfClockReturn pmf_base_sink_wait_clock(PmfBaseSink *sink, PmfClockTime time,
                                        PmfClockTimeDiff *jitter);
/* Waits for the end of stream at running time |time| (adjusted for the latency and
 * "ts-offset"): for PLAYING first, and again after every unlock until the clock reaches the
 * time; WRONG_STATE when flushing. Preroll lock held. */
PmfFlowReturn pmf_base_sink_wait_eos(PmfBaseSink *sink, PmfClockTime time,
                                     PmfClockTimeDiff *jitter);

/* "sync": render in step with the clock. */
void pmf_base_sink_set_sync(PmfBaseSink *sink, gboolean sync);
gboolean pmf_base_sink_get_sync(PmfBaseSink *sink);
/* "max-lateness": how late (ns) a buffer may be before it is dropped; -1 never drops. */
void pmf_base_sink_set_max_lateness(PmfBaseSink *sink, gint64 max_lateness);
gint64 pmf_base_sink_get_max_lateness(PmfBaseSink *sink);
/* "qos": send QoS events upstream. */
void pmf_base_sink_set_qos_enabled(PmfBaseSink *sink, gboolean enabled);
gboolean pmf_base_sink_is_qos_enabled(PmfBaseSink *sink);
/* "async": complete PAUSED asynchronously on the first buffer. */
void pmf_base_sink_set_async_enabled(PmfBaseSink *sink, gboolean enabled);
gboolean pmf_base_sink_is_async_enabled(PmfBaseSink *sink);
/* "ts-offset": added to every running time the sink waits for. */
void pmf_base_sink_set_ts_offset(PmfBaseSink *sink, PmfClockTimeDiff offset);
PmfClockTimeDiff pmf_base_sink_get_ts_offset(PmfBaseSink *sink);
/* "render-delay": how long rendering takes, added to the latency and taken off waits. */
void pmf_base_sink_set_render_delay(PmfBaseSink *sink, PmfClockTime delay);
PmfClockTime pmf_base_sink_get_render_delay(PmfBaseSink *sink);
/* "blocksize": bytes pulled at a time in pull mode. */
void pmf_base_sink_set_blocksize(PmfBaseSink *sink, guint blocksize);
guint pmf_base_sink_get_blocksize(PmfBaseSink *sink);
/* "last-buffer": the last buffer prerolled or rendered (transfer full), or NULL. */
PmfBuffer *pmf_base_sink_get_last_buffer(PmfBaseSink *sink);

/* The latency the sink reports: whether it synchronises (|live|), whether upstream is live,
 * and the upstream latency plus "render-delay" when both are. FALSE before the sink can
 * tell (before its preroll). Any out pointer may be NULL. */
gboolean pmf_base_sink_query_latency(PmfBaseSink *sink, gboolean *live, gboolean *upstream_live,
                                     PmfClockTime *min_latency, PmfClockTime *max_latency);
/* The latency the pipeline configured (from the latency event). */
PmfClockTime pmf_base_sink_get_latency(PmfBaseSink *sink);

G_END_DECLS
