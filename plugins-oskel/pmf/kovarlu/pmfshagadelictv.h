/* PmfShagadelicTV ("shagadelictv"): lays a moving spiral and moving circular ripples in bright
 * colours over the darkened picture.
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_SHAGADELICTV (pmf_shagadelictv_get_type())
#define PMF_SHAGADELICTV(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SHAGADELICTV, PmfShagadelicTV))
#define PMF_IS_SHAGADELICTV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SHAGADELICTV))

typedef struct _PmfShagadelicTV PmfShagadelicTV;
typedef struct _PmfShagadelicTVClass PmfShagadelicTVClass;
typedef struct _PmfShagadelicTVPrivate PmfShagadelicTVPrivate;

struct _PmfShagadelicTV {
  PmfKovarluEffect effect;

  /*< private >*/
  PmfShagadelicTVPrivate *priv; /* streaming thread */
};

struct _PmfShagadelicTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_shagadelictv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_shagadelictv_debug);

G_END_DECLS
