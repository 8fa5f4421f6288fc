/* PmfRndBufferSize ("rndbuffersize"): pulls its input from upstream in pieces of a random size
 * between "min" and "max" bytes (from a generator seeded with "seed" when the pads activate)
 * and pushes them on unchanged, so that elements downstream see the data cut in every way.
 * A piece that comes back shorter than asked is pushed and ends the stream. Upstream must
 * work in pull mode. The loop runs in the sink pad's task; the properties are guarded by the
 * object lock. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RND_BUFFER_SIZE (pmf_rnd_buffer_size_get_type())
#define PMF_RND_BUFFER_SIZE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RND_BUFFER_SIZE, PmfRndBufferSize))
#define PMF_IS_RND_BUFFER_SIZE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RND_BUFFER_SIZE))

typedef struct _PmfRndBufferSize PmfRndBufferSize;
typedef struct _PmfRndBufferSizeClass PmfRndBufferSizeClass;

struct _PmfRndBufferSize {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad; /* set at instance set-up, constant after */
  PmfPad *srcpad;  /* set at instance set-up, constant after */

  /* The task's; set up when the sink pad activates, before the task starts: */
  GRand *rand;
  guint64 offset;   /* byte offset of the next pull */
  gboolean started; /* the new segment went out */

  /* Properties, under the object lock: */
  guint seed;
  gint min;
  gint max;
};

struct _PmfRndBufferSizeClass {
  PmfElementClass parent_class;
};

GType pmf_rnd_buffer_size_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_rnd_buffer_size_debug);

G_END_DECLS
