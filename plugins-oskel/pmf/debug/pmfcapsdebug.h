/* PmfCapsDebug ("capsdebug"): passes data through unchanged and logs, at info level, every
 * caps query, caps acceptance check and buffer allocation that crosses it together with the
 * answer from the other side, so that caps negotiation can be followed in the debug log.
 * Pad functions run in whatever thread calls them; the element keeps no state of its own. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_CAPS_DEBUG (pmf_caps_debug_get_type())
#define PMF_CAPS_DEBUG(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAPS_DEBUG, PmfCapsDebug))
#define PMF_IS_CAPS_DEBUG(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CAPS_DEBUG))

typedef struct _PmfCapsDebug PmfCapsDebug;
typedef struct _PmfCapsDebugClass PmfCapsDebugClass;

struct _PmfCapsDebug {
  PmfElement element;

  /*< private >*/
  PmfPad *srcpad;  /* set at instance set-up, constant after */
  PmfPad *sinkpad; /* set at instance set-up, constant after */
};

struct _PmfCapsDebugClass {
  PmfElementClass parent_class;
};

/* Registers the type once and creates the element's debug category with it. */
GType pmf_caps_debug_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_caps_debug_debug);

G_END_DECLS
