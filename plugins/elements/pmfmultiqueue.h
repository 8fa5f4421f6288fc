/* "multiqueue": several thread boundaries side by side. Each request pad "sink%d" comes with a
 * source pad "src%d" of the same number; what enters one leaves through the other, from a task
 * of its own.
 *
 * Properties: "max-size-bytes" (10485760), "max-size-buffers" (5), "max-size-time" (2 s), per
 * stream; "use-buffering" (FALSE) with "low-percent" (10) and "high-percent" (99);
 * "sync-by-running-time" (FALSE): not-linked streams keep pace with the linked ones by running
 * time instead of by arrival. Signals: "underrun" (every stream is empty), "overrun" (a stream
 * is full), emitted from streaming threads. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfMultiQueue PmfMultiQueue;
typedef struct _PmfMultiQueueClass PmfMultiQueueClass;

#define PMF_TYPE_MULTI_QUEUE (pmf_multi_queue_get_type())
#define PMF_MULTI_QUEUE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MULTI_QUEUE, PmfMultiQueue))
#define PMF_MULTI_QUEUE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_MULTI_QUEUE, PmfMultiQueueClass))
#define PMF_IS_MULTI_QUEUE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MULTI_QUEUE))
#define PMF_IS_MULTI_QUEUE_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_MULTI_QUEUE))

struct _PmfMultiQueue {
  PmfElement element;

  /*< private >*/
  gpointer priv;
};

struct _PmfMultiQueueClass {
  PmfElementClass parent_class;
};

GType pmf_multi_queue_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_multi_queue_debug);

G_END_DECLS
