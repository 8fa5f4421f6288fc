/* PmfChopMyData ("chopmydata"): cuts the stream into buffers of random sizes, each
 * "min-size" plus a random multiple of "step-size" up to "max-size" bytes, pushing each as soon
 * as enough data arrived; what is left at the end of the stream goes out as one last, shorter
 * buffer. A buffer that starts where an input buffer started carries its timestamp. Streaming
 * thread, apart from the properties (any thread, object lock). */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_CHOP_MY_DATA (pmf_chop_my_data_get_type())
#define PMF_CHOP_MY_DATA(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CHOP_MY_DATA, PmfChopMyData))
#define PMF_IS_CHOP_MY_DATA(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CHOP_MY_DATA))

typedef struct _PmfChopMyData PmfChopMyData;
typedef struct _PmfChopMyDataClass PmfChopMyDataClass;

struct _PmfChopMyData {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad; /* set at instance set-up, constant after */
  PmfPad *srcpad;  /* set at instance set-up, constant after */

  /* Streaming thread; emptied when the element goes to PAUSED and on a flush: */
  PmfAdapter *adapter;
  GRand *rand;
  guint next_size; /* bytes of the next buffer, 0 until chosen */

  /* Properties: */
  gint min_size PMF_GUARDED_BY(pmf::object_lock(this));
  gint max_size PMF_GUARDED_BY(pmf::object_lock(this));
  gint step_size PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfChopMyDataClass {
  PmfElementClass parent_class;
};

GType pmf_chop_my_data_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_chop_my_data_debug);

G_END_DECLS
