/* "queue": a thread boundary. What arrives on "sink" is queued and pushed out of "src" by a
 * task of the queue's own, so that the elements downstream run in another thread.
 *
 * Properties: "current-level-buffers", "current-level-bytes", "current-level-time" (read-only),
 * "max-size-buffers" (200), "max-size-bytes" (10485760), "max-size-time" (1 s),
 * "min-threshold-buffers", "min-threshold-bytes", "min-threshold-time" (0), "leaky" (no).
 * Signals: "underrun" (the queue ran empty, or below a minimum threshold), "overrun" (the queue
 * is full), both emitted from streaming threads. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfQueue PmfQueue;
typedef struct _PmfQueueClass PmfQueueClass;

#define PMF_TYPE_QUEUE (pmf_queue_get_type())
#define PMF_QUEUE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_QUEUE, PmfQueue))
#define PMF_QUEUE_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_QUEUE, PmfQueueClass))
#define PMF_IS_QUEUE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_QUEUE))
#define PMF_IS_QUEUE_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_QUEUE))

struct _PmfQueue {
  PmfElement element;

  /*< private >*/
  gpointer priv;
};

struct _PmfQueueClass {
  PmfElementClass parent_class;
};

GType pmf_queue_get_type(void);

/* Where a full queue drops data ("leaky"). */
typedef enum {
  PMF_QUEUE_NO_LEAK = 0,        /* it waits for room */
  PMF_QUEUE_LEAK_UPSTREAM = 1,  /* it drops the new buffer */
  PMF_QUEUE_LEAK_DOWNSTREAM = 2 /* it drops its oldest buffers */
} PmfQueueLeaky;

#define PMF_TYPE_QUEUE_LEAKY (pmf_queue_leaky_get_type())
GType pmf_queue_leaky_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_queue_debug);

G_END_DECLS
