/* PmfCollectPads: gathers one buffer from each of several sink pads of an element and calls
 * the element's collected function when every pad holds a buffer or has reached the end of
 * the stream.
 *
 * Each added pad gets the chain and event functions of the collect pads. A buffer arriving
 * on a pad waits in the pad's slot until the collected function pops it; the pushing thread
 * waits meanwhile and then returns the collected function's result. An element that wants
 * to see the events of a pad saves the event function installed by pmf_collect_pads_add_pad
 * and installs its own, which ends by calling the saved one.
 *
 * Events: a new segment is kept in the pad's data (not forwarded: the element makes its
 * own); an end of stream marks the pad (not forwarded: the collected function sees a pad
 * without data once all others have some, and ends the stream itself); flush-start makes the
 * collect pads flushing and is forwarded, flush-stop empties the pad's slot and is
 * forwarded; others go on with the framework's default handling.
 *
 * Locks: the object lock (PMF_OBJECT_LOCK) guards the data list and the counters; the
 * collected function runs with the collect pads' stream lock held (PMF_COLLECT_PADS_STREAM_LOCK),
 * never with the object lock, so that it may push downstream while another thread sets the
 * collect pads flushing. Pads are added and removed under both locks: the data list does not
 * change while the collected function runs. peek, pop, available, read and flush take the
 * object lock themselves: call them from the collected function or with no lock held. State
 * that an element shares between its collected function and another thread is the element's
 * to guard (the object lock of the collect pads serves). */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfCollectData PmfCollectData;
typedef struct _PmfCollectDataPrivate PmfCollectDataPrivate;
typedef struct _PmfCollectPads PmfCollectPads;
typedef struct _PmfCollectPadsClass PmfCollectPadsClass;
typedef struct _PmfCollectPadsPrivate PmfCollectPadsPrivate;

#define PMF_TYPE_COLLECT_PADS (pmf_collect_pads_get_type())
#define PMF_COLLECT_PADS(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_COLLECT_PADS, PmfCollectPads))
#define PMF_COLLECT_PADS_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_COLLECT_PADS, PmfCollectPadsClass))
#define PMF_IS_COLLECT_PADS(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_COLLECT_PADS))
#define PMF_COLLECT_PADS_CAST(obj) ((PmfCollectPads *)(obj))

/* The record of one collected pad; an element may allocate a larger record beginning with
 * this one (see pmf_collect_pads_add_pad). Fields are read in the collected function or
 * under the object lock. */
struct _PmfCollectData {
  PmfCollectPads *collect; /* the owner (not a reference) */
  PmfPad *pad;             /* the pad (a reference) */
  PmfBuffer *buffer;       /* the waiting buffer, or NULL */
  guint pos;               /* bytes of |buffer| already read */
  PmfSegment segment;      /* the pad's segment, from its last new-segment event */

  /*< private >*/
  PmfCollectDataPrivate *priv;
  gpointer _pmf_reserved[4];
};

/* Called when the record of a removed pad is freed, to release what the element's larger
 * record holds (not the record itself). */
typedef void (*PmfCollectDataDestroyNotify)(PmfCollectData *data);

/* The collected function: pops (or peeks) the waiting buffers and returns the flow result
 * the pushing threads return. Called in the streaming thread of the pad that completed the
 * set, with the stream lock held. */
typedef PmfFlowReturn (*PmfCollectPadsFunction)(PmfCollectPads *pads, gpointer user_data);

/* The stream lock (recursive): held while the collected function runs. */
#define PMF_COLLECT_PADS_GET_STREAM_LOCK(pads) (&PMF_COLLECT_PADS_CAST(pads)->stream_lock)
#define PMF_COLLECT_PADS_STREAM_LOCK(pads) \
  pmf_rec_mutex_lock(PMF_COLLECT_PADS_GET_STREAM_LOCK(pads))
#define PMF_COLLECT_PADS_STREAM_UNLOCK(pads) \
  pmf_rec_mutex_unlock(PMF_COLLECT_PADS_GET_STREAM_LOCK(pads))

struct _PmfCollectPads {
  PmfObject object;

  /*< public >*/
  /* Under the object lock: */
  GSList *data;     /* the PmfCollectData of the pads, in the order they were added */
  guint32 cookie;   /* changes whenever a pad is added or removed */
  guint numpads;    /* pads added */
  guint queuedpads; /* pads with a waiting buffer */
  guint eospads;    /* pads at the end of the stream */
  gboolean started;

  PmfRecMutex stream_lock; /* a lock for the analysis, as a pad's stream lock */

  /*< private >*/
  PmfCollectPadsPrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfCollectPadsClass {
  PmfObjectClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_collect_pads_get_type(void);

/* A new collect pads object (transfer full; it is not floating). */
PmfCollectPads *pmf_collect_pads_new(void);

/* Sets the collected function and its data. */
void pmf_collect_pads_set_function(PmfCollectPads *pads, PmfCollectPadsFunction func,
                                   gpointer user_data);

/* Collects |pad| (transfer none: a reference is taken): allocates a record of |size| bytes
 * (at least sizeof (PmfCollectData), zero-filled beyond it), installs the chain and event
 * functions and returns the record (owned by the collect pads). The _full form calls
 * |destroy_notify| when the record is freed. NULL for a pad collected already. */
PmfCollectData *pmf_collect_pads_add_pad(PmfCollectPads *pads, PmfPad *pad, guint size);
PmfCollectData *pmf_collect_pads_add_pad_full(PmfCollectPads *pads, PmfPad *pad, guint size,
                                              PmfCollectDataDestroyNotify destroy_notify);
/* Stops collecting |pad|: its waiting buffer is dropped and a thread pushing on it returns
 * WRONG_STATE. FALSE when the pad was not collected. */
gboolean pmf_collect_pads_remove_pad(PmfCollectPads *pads, PmfPad *pad);

/* Starting (READY to PAUSED) empties every slot and accepts data; stopping (PAUSED to READY,
 * before the pads are deactivated) refuses data and releases every waiting thread. */
void pmf_collect_pads_start(PmfCollectPads *pads);
void pmf_collect_pads_stop(PmfCollectPads *pads);
/* While flushing, waiting threads are released and pushes return WRONG_STATE. */
void pmf_collect_pads_set_flushing(PmfCollectPads *pads, gboolean flushing);

/* The waiting buffer of |data|: peek gives a new reference and leaves it, pop takes it out
 * (transfer full), letting the pad's pushing thread go on. NULL when there is none. */
PmfBuffer *pmf_collect_pads_peek(PmfCollectPads *pads, PmfCollectData *data);
PmfBuffer *pmf_collect_pads_pop(PmfCollectPads *pads, PmfCollectData *data);

/* The number of bytes that can be read from every pad that is not at the end of the
 * stream (0 when one of them has no buffer, or all are at the end). */
guint pmf_collect_pads_available(PmfCollectPads *pads);
/* Points |*bytes| at up to |size| unread bytes of |data|'s buffer (valid until that buffer
 * is flushed or popped) and returns how many. */
guint pmf_collect_pads_read(PmfCollectPads *pads, PmfCollectData *data, guint8 **bytes, guint size);
/* Marks up to |size| bytes of |data|'s buffer read and returns how many; a buffer read to
 * its end is popped and released. */
guint pmf_collect_pads_flush(PmfCollectPads *pads, PmfCollectData *data, guint size);

G_END_DECLS
