/* PmfBaseSrc: the base class of source elements, with one source pad "src".
 *
 * A subclass says how to make data (create, for |length| bytes from |offset|) and the base
 * class runs the rest: pad activation in push mode (a streaming task pushes what create
 * gives) or pull mode (downstream asks through the pad's getrange function), start and stop
 * of the subclass around activation, caps negotiation, segments and seeking, queries,
 * end of stream after "num-buffers" buffers or when create answers PMF_FLOW_UNEXPECTED, and
 * the fatal-flow rule: a streaming task that stops on a not-linked or error result posts
 * the stream error "Internal data stream error." and ends the stream.
 *
 * The segment's format is the one the source produces in (bytes unless the subclass calls
 * pmf_base_src_set_format); in bytes, offsets advance by the sizes of the buffers and the
 * size the subclass reports ends the stream; in time, positions follow the buffers'
 * timestamps and durations.
 *
 * Live sources (pmf_base_src_set_live) produce only while PLAYING: the state change to
 * PAUSED answers NO_PREROLL, and the streaming thread waits for PLAYING before it calls
 * create. A live source that gives times through get_times is synchronised to the clock,
 * and with "do-timestamp" every buffer without a timestamp gets the running time of the
 * clock when it was made.
 *
 * Blocking in create: unlock asks the subclass to make a blocked create return at once (a
 * flush, a state change down); unlock_stop ends that request. Whatever create answers while
 * the source is being unlocked is taken as PMF_FLOW_WRONG_STATE, never as an error.
 *
 * Locks: the live lock is held around create in the streaming thread and released while the
 * thread waits for PLAYING or for the clock; it guards live_running and the clock wait. The
 * object lock guards the properties and the segment as read by queries; the streaming
 * thread changes the segment with the stream lock and the object lock held. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_BASE_SRC (pmf_base_src_get_type())
#define PMF_BASE_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_SRC, PmfBaseSrc))
#define PMF_BASE_SRC_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_SRC, PmfBaseSrcClass))
#define PMF_BASE_SRC_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_SRC, PmfBaseSrcClass))
#define PMF_IS_BASE_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_SRC))
#define PMF_IS_BASE_SRC_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_BASE_SRC))
#define PMF_BASE_SRC_CAST(obj) ((PmfBaseSrc *)(obj))

typedef struct _PmfBaseSrc PmfBaseSrc;
typedef struct _PmfBaseSrcClass PmfBaseSrcClass;
typedef struct _PmfBaseSrcPrivate PmfBaseSrcPrivate;

/* Element flags of a source, after the element's. */
typedef enum {
  PMF_BASE_SRC_STARTED = (PMF_ELEMENT_FLAG_LAST << 0), /* start succeeded, stop not yet run */
  PMF_BASE_SRC_FLAG_LAST = (PMF_ELEMENT_FLAG_LAST << 2)
} PmfBaseSrcFlags;

/* The source pad. */
#define PMF_BASE_SRC_PAD(obj) (PMF_BASE_SRC_CAST(obj)->srcpad)

/* The live lock and its condition (see above). */
#define PMF_LIVE_GET_LOCK(elem) (PMF_BASE_SRC_CAST(elem)->live_lock)
#define PMF_LIVE_LOCK(elem) g_mutex_lock(PMF_LIVE_GET_LOCK(elem))
#define PMF_LIVE_TRYLOCK(elem) g_mutex_trylock(PMF_LIVE_GET_LOCK(elem))
#define PMF_LIVE_UNLOCK(elem) g_mutex_unlock(PMF_LIVE_GET_LOCK(elem))
#define PMF_LIVE_GET_COND(elem) (PMF_BASE_SRC_CAST(elem)->live_cond)
#define PMF_LIVE_WAIT(elem) g_cond_wait(PMF_LIVE_GET_COND(elem), PMF_LIVE_GET_LOCK(elem))
#define PMF_LIVE_SIGNAL(elem) g_cond_signal(PMF_LIVE_GET_COND(elem))
#define PMF_LIVE_BROADCAST(elem) g_cond_broadcast(PMF_LIVE_GET_COND(elem))

struct _PmfBaseSrc {
  PmfElement element;

  /*< protected >*/
  PmfPad *srcpad;

  GMutex *live_lock;
  GCond *live_cond;
  /* Under the live lock: */
  gboolean live_running; /* a live source may produce (PLAYING, or flushing) */
  PmfClockID clock_id;   /* the clock wait in progress, or NULL */

  /* Under the object lock: */
  gboolean is_live;
  guint blocksize;            /* bytes asked of create in push mode ("blocksize") */
  gboolean can_activate_push; /* TRUE by default */
  PmfActivateMode pad_mode;   /* mode the source pad was activated in */
  gboolean seekable;          /* is_seekable, as found at start */
  gboolean random_access;     /* seekable and in bytes: pull mode possible */

  /* Streaming thread (stream lock), and the object lock when changed: */
  PmfSegment segment;
  gboolean need_newsegment;
  guint64 offset;        /* byte offset of the next create */
  guint64 size;          /* size in bytes, or -1 */
  gint num_buffers;      /* "num-buffers" */
  gint num_buffers_left; /* buffers still to make, -1 without limit */

  /*< private >*/
  PmfBaseSrcPrivate *priv;
  gpointer _pmf_reserved[4];
};

/* The virtual functions, in this order. Each is optional; the defaults are said. */
struct _PmfBaseSrcClass {
  PmfElementClass parent_class;

  /* The caps the source can produce now (transfer full); NULL: the template caps. */
  PmfCaps *(*get_caps)(PmfBaseSrc *src);
  /* Told the negotiated caps (transfer none); FALSE refuses them. */
  gboolean (*set_caps)(PmfBaseSrc *src, PmfCaps *caps);
  /* Chooses and sets the output caps; the default intersects the pad's caps with the
   * peer's, keeps the first structure, fixates it and sets it on the pad. */
  gboolean (*negotiate)(PmfBaseSrc *src);
  /* Told that a new segment is about to be sent downstream. */
  gboolean (*newsegment)(PmfBaseSrc *src);
  /* Opens and closes resources: start on activation (READY to PAUSED, or when asked
   * whether pull mode is possible), stop on deactivation. FALSE fails the change. */
  gboolean (*start)(PmfBaseSrc *src);
  gboolean (*stop)(PmfBaseSrc *src);
  /* The running times between which |buffer| is to be produced (for synchronising live
   * sources); PMF_CLOCK_TIME_NONE for |start| means no synchronisation. */
  void (*get_times)(PmfBaseSrc *src, PmfBuffer *buffer, PmfClockTime *start, PmfClockTime *end);
  /* The size in bytes of the resource; FALSE when unknown. */
  gboolean (*get_size)(PmfBaseSrc *src, guint64 *size);
  /* Whether the source can seek (FALSE by default). */
  gboolean (*is_seekable)(PmfBaseSrc *src);
  /* Makes a blocked create return soon (any thread, without the live lock). */
  gboolean (*unlock)(PmfBaseSrc *src);
  /* Handles an event that reached the source pad (transfer none); the default performs
   * seeks and flushes. */
  gboolean (*event)(PmfBaseSrc *src, PmfEvent *event);
  /* Makes a buffer of |size| bytes from |offset| (offsets are -1 outside the bytes format)
   * into |*buf| (transfer full). Streaming thread, live lock held. */
  PmfFlowReturn (*create)(PmfBaseSrc *src, guint64 offset, guint size, PmfBuffer **buf);
  /* Moves to |segment|'s last_stop (its new position); the default accepts any seek. */
  gboolean (*do_seek)(PmfBaseSrc *src, PmfSegment *segment);
  /* Answers a query (transfer none); the default answers position, duration, seeking,
   * segment, formats, convert (equal formats only) and latency. */
  gboolean (*query)(PmfBaseSrc *src, PmfQuery *query);
  /* Whether the source can work in pull mode; the default: it is random access. */
  gboolean (*check_get_range)(PmfBaseSrc *src);
  /* Narrows writable |caps| during negotiation (called through the pad's fixatecaps). */
  void (*fixate)(PmfBaseSrc *src, PmfCaps *caps);
  /* Ends an unlock request (the streaming thread no longer runs create). */
  gboolean (*unlock_stop)(PmfBaseSrc *src);
  /* Turns |seek| into |segment|, which is in the source's format; the default converts
   * the seek positions with convert queries on the source pad. */
  gboolean (*prepare_seek_segment)(PmfBaseSrc *src, PmfEvent *seek, PmfSegment *segment);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_base_src_get_type(void);

/* Blocks a live source's streaming thread (live lock held) until PLAYING: OK, or
 * WRONG_STATE when the source flushes meanwhile. */
PmfFlowReturn pmf_base_src_wait_playing(PmfBaseSrc *src);

/* Whether the source is live (set by the subclass, usually in instance set-up). */
void pmf_base_src_set_live(PmfBaseSrc *src, gboolean live);
gboolean pmf_base_src_is_live(PmfBaseSrc *src);

/* The format of the segment the source produces in; set before the source starts. */
void pmf_base_src_set_format(PmfBaseSrc *src, PmfFormat format);

/* The latency of the source for the latency query: whether it is live, and its minimum
 * (the startup latency of a live source, else 0) and maximum (unknown) latency. */
gboolean pmf_base_src_query_latency(PmfBaseSrc *src, gboolean *live, PmfClockTime *min_latency,
                                    PmfClockTime *max_latency);

/* "blocksize": bytes asked of create in push mode. */
void pmf_base_src_set_blocksize(PmfBaseSrc *src, guint blocksize);
guint pmf_base_src_get_blocksize(PmfBaseSrc *src);

/* "do-timestamp": timestamp buffers with the running time of the clock. */
void pmf_base_src_set_do_timestamp(PmfBaseSrc *src, gboolean timestamp);
gboolean pmf_base_src_get_do_timestamp(PmfBaseSrc *src);

/* Starts a new segment without flushing (a seamless loop, after segment-done): the
 * running segment is closed at its last position and a segment from |start| to |stop|
 * at stream time |position| is sent before the next buffer. Streaming thread. */
gboolean pmf_base_src_new_seamless_segment(PmfBaseSrc *src, gint64 start, gint64 stop,
                                           gint64 position);

G_END_DECLS
