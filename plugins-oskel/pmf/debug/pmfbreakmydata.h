/* PmfBreakMyData ("breakmydata"): changes bytes of the stream passing through at random, for
 * testing how elements cope with corrupted data. The first "skip" bytes of the stream are
 * left alone; after them each byte is changed with the chance "probability", to "set-to" or,
 * when that is -1, to a random value. The random numbers come from a generator seeded with
 * "seed" when the first buffer after start arrives, so that a run can be repeated.
 * Streaming thread, apart from the properties (any thread, object lock). */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

#define PMF_TYPE_BREAK_MY_DATA (pmf_break_my_data_get_type())
#define PMF_BREAK_MY_DATA(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BREAK_MY_DATA, PmfBreakMyData))
#define PMF_IS_BREAK_MY_DATA(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BREAK_MY_DATA))

typedef struct _PmfBreakMyData PmfBreakMyData;
typedef struct _PmfBreakMyDataClass PmfBreakMyDataClass;

struct _PmfBreakMyData {
  PmfBaseTransform basetransform;

  /*< private >*/
  /* Streaming thread; reset by start and stop: */
  GRand *rand;     /* seeded on the first buffer, NULL before */
  guint64 skipped; /* bytes of the stream left alone so far, up to "skip" */

  /* Properties, under the object lock: */
  guint seed PMF_GUARDED_BY(pmf::object_lock(this));
  gint set_to PMF_GUARDED_BY(pmf::object_lock(this)); /* -1: a random byte */
  guint skip PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble probability PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfBreakMyDataClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_break_my_data_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_break_my_data_debug);

G_END_DECLS
