/* PmfDataQueue: a thread-safe queue of mini-objects with a fill level, between a producer
 * thread that pushes and a consumer thread that pops.
 *
 * Each item says how many bytes and how much time it stands for and whether it counts as a
 * visible item; the queue adds these up into its level. A function given at construction
 * decides from the level whether the queue is full. Pushing into a full queue first tells the
 * owner (the "full" signal, or the full callback of pmf_data_queue_new_full) and then waits
 * until an item leaves; popping from an empty queue tells the owner ("empty", or the empty
 * callback) and then waits for an item. Setting the queue flushing wakes every waiter and
 * makes push and pop fail until it is cleared.
 *
 * Threads: every function may be called from any thread. The check-full function runs with
 * the queue's lock held and must not call the queue; signals and callbacks run without it. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfminiobject.h>

G_BEGIN_DECLS

typedef struct _PmfDataQueue PmfDataQueue;
typedef struct _PmfDataQueueClass PmfDataQueueClass;
typedef struct _PmfDataQueueSize PmfDataQueueSize;
typedef struct _PmfDataQueueItem PmfDataQueueItem;

#define PMF_TYPE_DATA_QUEUE (pmf_data_queue_get_type())
#define PMF_DATA_QUEUE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DATA_QUEUE, PmfDataQueue))
#define PMF_DATA_QUEUE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_DATA_QUEUE, PmfDataQueueClass))
#define PMF_IS_DATA_QUEUE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DATA_QUEUE))
#define PMF_IS_DATA_QUEUE_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_DATA_QUEUE))
#define PMF_DATA_QUEUE_CAST(obj) ((PmfDataQueue *)(obj))

/* One queued object. The queue owns a pushed item until it is popped, and releases items it
 * drops (flush, drop_head, finalize) by calling |destroy| on the item, which frees the item
 * and its object. */
struct _PmfDataQueueItem {
  PmfMiniObject *object;  /* the object queued */
  guint size;             /* bytes it stands for */
  guint64 duration;       /* time it stands for, in nanoseconds */
  gboolean visible;       /* counts as an item in the level's visible count */
  GDestroyNotify destroy; /* releases the item and its object */
};

/* The level: visible items, bytes and time queued. */
struct _PmfDataQueueSize {
  guint visible;
  guint bytes;
  guint64 time;
};

/* TRUE when a queue at this level is full. */
typedef gboolean (*PmfDataQueueCheckFullFunction)(PmfDataQueue *queue, guint visible, guint bytes,
                                                  guint64 time, gpointer checkdata);
typedef void (*PmfDataQueueFullCallback)(PmfDataQueue *queue, gpointer checkdata);
typedef void (*PmfDataQueueEmptyCallback)(PmfDataQueue *queue, gpointer checkdata);

struct _PmfDataQueue {
  GObject object;

  /*< private >*/
  gpointer priv;
  gpointer _pmf_reserved[4];
};

struct _PmfDataQueueClass {
  GObjectClass parent_class;

  /* signals */
  void (*empty)(PmfDataQueue *queue);
  void (*full)(PmfDataQueue *queue);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_data_queue_get_type(void);

/* A new queue (transfer full) whose fullness |checkfull| decides, called with |checkdata|.
 * The first form tells of a full or empty queue through the "full" and "empty" signals; the
 * second calls |fullcallback| and |emptycallback| instead (a NULL one leaves that case to its
 * signal). */
PmfDataQueue *pmf_data_queue_new(PmfDataQueueCheckFullFunction checkfull, gpointer checkdata);
PmfDataQueue *pmf_data_queue_new_full(PmfDataQueueCheckFullFunction checkfull,
                                      PmfDataQueueFullCallback fullcallback,
                                      PmfDataQueueEmptyCallback emptycallback, gpointer checkdata);

/* Appends |item|, waiting while the queue is full. TRUE when the queue took the item; FALSE
 * when the queue is or became flushing, and the item stays the caller's. */
gboolean pmf_data_queue_push(PmfDataQueue *queue, PmfDataQueueItem *item);
/* Takes the first item into |*item| (transfer full), waiting while the queue is empty. FALSE
 * when the queue is or became flushing. */
gboolean pmf_data_queue_pop(PmfDataQueue *queue, PmfDataQueueItem **item);

/* Drops every item. */
void pmf_data_queue_flush(PmfDataQueue *queue);
/* While flushing, push and pop fail at once; setting it wakes every waiting push and pop. */
void pmf_data_queue_set_flushing(PmfDataQueue *queue, gboolean flushing);
/* Drops the first item whose object is of |type|; FALSE when there is none. */
gboolean pmf_data_queue_drop_head(PmfDataQueue *queue, GType type);

gboolean pmf_data_queue_is_full(PmfDataQueue *queue);
gboolean pmf_data_queue_is_empty(PmfDataQueue *queue);
void pmf_data_queue_get_level(PmfDataQueue *queue, PmfDataQueueSize *level);
/* Tells the queue that what its check-full function decides has changed, so that a waiting
 * push looks again. */
void pmf_data_queue_limits_changed(PmfDataQueue *queue);

G_END_DECLS
