/* PmfAgingTV ("agingtv"): makes the picture look like old film: greyed colours, vertical scratches,
 * dust and pits.
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_AGINGTV (pmf_agingtv_get_type())
#define PMF_AGINGTV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AGINGTV, PmfAgingTV))
#define PMF_IS_AGINGTV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AGINGTV))

typedef struct _PmfAgingTV PmfAgingTV;
typedef struct _PmfAgingTVClass PmfAgingTVClass;
typedef struct _PmfAgingTVPrivate PmfAgingTVPrivate;

struct _PmfAgingTV {
  PmfKovarluEffect effect;

  /*< private >*/
  guint scratch_lines PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean color_aging PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean pits PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean dusts PMF_GUARDED_BY(pmf::object_lock(this));
  PmfAgingTVPrivate *priv; /* streaming thread */
};

struct _PmfAgingTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_agingtv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_agingtv_debug);

G_END_DECLS
