/* PmfQuarkTV ("quarktv"): dissolves motion: each pixel comes from one of the last "planes" frames,
 * chosen at random.
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_QUARKTV (pmf_quarktv_get_type())
#define PMF_QUARKTV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_QUARKTV, PmfQuarkTV))
#define PMF_IS_QUARKTV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_QUARKTV))

typedef struct _PmfQuarkTV PmfQuarkTV;
typedef struct _PmfQuarkTVClass PmfQuarkTVClass;

struct _PmfQuarkTV {
  PmfKovarluEffect effect;

  /*< private >*/
  gint planes PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfQuarkTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_quarktv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_quarktv_debug);

G_END_DECLS
