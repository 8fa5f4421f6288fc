/* PmfRippleTV ("rippletv"): simulates water whose waves, started by motion or by rain drops
 * ("mode"), displace the picture.
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_RIPPLETV (pmf_rippletv_get_type())
#define PMF_RIPPLETV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RIPPLETV, PmfRippleTV))
#define PMF_IS_RIPPLETV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RIPPLETV))

typedef struct _PmfRippleTV PmfRippleTV;
typedef struct _PmfRippleTVClass PmfRippleTVClass;
typedef struct _PmfRippleTVPrivate PmfRippleTVPrivate;

struct _PmfRippleTV {
  PmfKovarluEffect effect;

  /*< private >*/
  gint mode PMF_GUARDED_BY(pmf::object_lock(this));
  PmfRippleTVPrivate *priv; /* streaming thread */
};

struct _PmfRippleTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_rippletv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_rippletv_debug);

G_END_DECLS
