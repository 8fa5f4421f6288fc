/* PmfEdgeTV ("edgetv"): draws the edges of the picture: per 4x4 block, the colour difference to the
 * blocks to the left and above, black where the picture is flat.
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_EDGETV (pmf_edgetv_get_type())
#define PMF_EDGETV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_EDGETV, PmfEdgeTV))
#define PMF_IS_EDGETV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_EDGETV))

typedef struct _PmfEdgeTV PmfEdgeTV;
typedef struct _PmfEdgeTVClass PmfEdgeTVClass;

struct _PmfEdgeTV {
  PmfKovarluEffect effect;
};

struct _PmfEdgeTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_edgetv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_edgetv_debug);

G_END_DECLS
