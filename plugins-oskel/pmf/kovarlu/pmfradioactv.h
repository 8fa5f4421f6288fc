/* PmfRadioacTV ("radioactv"): makes moving parts glow in "color"; the glow spreads out from the
 * centre and fades.
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_RADIOACTV (pmf_radioactv_get_type())
#define PMF_RADIOACTV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RADIOACTV, PmfRadioacTV))
#define PMF_IS_RADIOACTV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RADIOACTV))

typedef struct _PmfRadioacTV PmfRadioacTV;
typedef struct _PmfRadioacTVClass PmfRadioacTVClass;
typedef struct _PmfRadioacTVPrivate PmfRadioacTVPrivate;

struct _PmfRadioacTV {
  PmfKovarluEffect effect;

  /*< private >*/
  gint color PMF_GUARDED_BY(pmf::object_lock(this));
  PmfRadioacTVPrivate *priv; /* streaming thread */
};

struct _PmfRadioacTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_radioactv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_radioactv_debug);

G_END_DECLS
