/* PmfWarpTV ("warptv"): bends the picture with sinusoidal waves around its centre that move with
 * time.
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_WARPTV (pmf_warptv_get_type())
#define PMF_WARPTV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_WARPTV, PmfWarpTV))
#define PMF_IS_WARPTV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_WARPTV))

typedef struct _PmfWarpTV PmfWarpTV;
typedef struct _PmfWarpTVClass PmfWarpTVClass;
typedef struct _PmfWarpTVPrivate PmfWarpTVPrivate;

struct _PmfWarpTV {
  PmfKovarluEffect effect;

  /*< private >*/
  PmfWarpTVPrivate *priv; /* streaming thread */
};

struct _PmfWarpTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_warptv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_warptv_debug);

G_END_DECLS
