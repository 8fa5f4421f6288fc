/* PmfValve: passes what reaches its sink pad on to its source pad unless "drop" is set, in
 * which case buffers, downstream events and buffer allocations stop at the valve. The first
 * buffer let through after dropping is marked discontinuous. Factory name "valve". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfValve PmfValve;
typedef struct _PmfValveClass PmfValveClass;

#define PMF_TYPE_VALVE (pmf_valve_get_type())
#define PMF_VALVE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VALVE, PmfValve))
#define PMF_IS_VALVE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VALVE))

struct _PmfValve {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  gint drop;    /* atomic: whether data is dropped */
  gint discont; /* atomic: data was dropped, the next buffer is a discontinuity */
};

struct _PmfValveClass {
  PmfElementClass parent_class;
};

GType pmf_valve_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_valve_debug);

G_END_DECLS
