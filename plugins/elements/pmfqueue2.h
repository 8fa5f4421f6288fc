/* "queue2": the thread boundary of "queue", which can also buffer.
 *
 * Besides the properties and signals of "queue" (with the default maximum sizes 100 buffers,
 * 2097152 bytes and 2 s): "use-buffering" posts buffering messages between "low-percent" (10)
 * and "high-percent" (99); "temp-template" (a path ending in "XXXXXX") keeps the data in a
 * temporary file created exclusively and readable by its owner only, named by the read-only
 * "temp-location" and removed at the end when "temp-remove" (TRUE) is set (download
 * buffering); "ring-buffer-max-size" (bytes, 0: off) keeps at most that much data in a ring,
 * in that file or else in memory. With a file or a ring the source pad also works in pull
 * mode, serving byte ranges as they arrive. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfQueue2 PmfQueue2;
typedef struct _PmfQueue2Class PmfQueue2Class;

#define PMF_TYPE_QUEUE2 (pmf_queue2_get_type())
#define PMF_QUEUE2(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_QUEUE2, PmfQueue2))
#define PMF_QUEUE2_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_QUEUE2, PmfQueue2Class))
#define PMF_IS_QUEUE2(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_QUEUE2))
#define PMF_IS_QUEUE2_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_QUEUE2))

struct _PmfQueue2 {
  PmfElement element;

  /*< private >*/
  gpointer priv;
};

struct _PmfQueue2Class {
  PmfElementClass parent_class;
};

GType pmf_queue2_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_queue2_debug);

G_END_DECLS
