/* PmfEFence ("efence"): passes a stream through unchanged, but every buffer that leaves it
 * lives in a mapping of its own with an inaccessible guard page right before and after its
 * data, so that an element reading or writing past a buffer's bounds faults at once. Works in
 * push and pull mode and hands fenced buffers to upstream buffer allocations.
 *
 * PmfFencedBuffer: a buffer whose data lies in such a mapping, removed when the buffer is
 * finalised; copies made through its copy function are fenced again, aligned to the top.
 *
 * Threads: pad functions run in the streaming threads; "fence-top" is atomic. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_EFENCE (pmf_pmf_efence_get_type())
#define PMF_EFENCE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_EFENCE, PmfEFence))
#define PMF_IS_EFENCE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_EFENCE))

typedef struct _PmfEFence PmfEFence;
typedef struct _PmfEFenceClass PmfEFenceClass;

struct _PmfEFence {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;    /* set at instance set-up, constant after */
  PmfPad *srcpad;     /* set at instance set-up, constant after */
  gboolean fence_top; /* atomic: "fence-top" */
};

struct _PmfEFenceClass {
  PmfElementClass parent_class;
};

GType pmf_pmf_efence_get_type(void);

#define PMF_TYPE_FENCED_BUFFER (pmf_fenced_buffer_get_type())
#define PMF_IS_FENCED_BUFFER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FENCED_BUFFER))
#define PMF_FENCED_BUFFER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FENCED_BUFFER, PmfFencedBuffer))

typedef struct _PmfFencedBuffer PmfFencedBuffer;
typedef struct _PmfFencedBufferClass PmfFencedBufferClass;

struct _PmfFencedBuffer {
  PmfBuffer buffer;
  void *region;   /* start of the mapping, NULL without data */
  guint32 length; /* bytes of the mapping */
};

struct _PmfFencedBufferClass {
  PmfBufferClass buffer_class;
};

GType pmf_fenced_buffer_get_type(void);

/* Maps a fenced region for |size| bytes into |buffer| (records its region and length) and
 * returns the data address, at the top of the region with |fence_top|, else right after the
 * lower guard page. NULL for a size of 0, and when the mapping fails ("mmap failed" is
 * printed). Does not set the buffer's data or size. */
void *pmf_fenced_buffer_alloc(PmfFencedBuffer *buffer, guint size, gboolean fence_top);

/* A new fenced buffer of |size| bytes of writable data (transfer full), with its size set;
 * without data when the mapping failed. */
PmfBuffer *pmf_fenced_buffer_new(guint size, gboolean fence_top);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_efence_debug);

G_END_DECLS
