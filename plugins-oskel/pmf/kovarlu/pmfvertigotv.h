/* PmfVertigoTV ("vertigotv"): blends each frame with the previous output, zoomed by "zoom-speed"
 * and turned back and forth at "speed".
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_VERTIGOTV (pmf_vertigotv_get_type())
#define PMF_VERTIGOTV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VERTIGOTV, PmfVertigoTV))
#define PMF_IS_VERTIGOTV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VERTIGOTV))

typedef struct _PmfVertigoTV PmfVertigoTV;
typedef struct _PmfVertigoTVClass PmfVertigoTVClass;
typedef struct _PmfVertigoTVPrivate PmfVertigoTVPrivate;

struct _PmfVertigoTV {
  PmfKovarluEffect effect;

  /*< private >*/
  gfloat speed PMF_GUARDED_BY(pmf::object_lock(this));
  gfloat zoom_speed PMF_GUARDED_BY(pmf::object_lock(this));
  PmfVertigoTVPrivate *priv; /* streaming thread */
};

struct _PmfVertigoTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_vertigotv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_vertigotv_debug);

G_END_DECLS
