/* PmfOpTV ("optv"): draws a moving black-and-white op-art pattern ("mode") that is inverted where
 * the luma is above "threshold".
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_OPTV (pmf_optv_get_type())
#define PMF_OPTV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OPTV, PmfOpTV))
#define PMF_IS_OPTV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OPTV))

typedef struct _PmfOpTV PmfOpTV;
typedef struct _PmfOpTVClass PmfOpTVClass;
typedef struct _PmfOpTVPrivate PmfOpTVPrivate;

struct _PmfOpTV {
  PmfKovarluEffect effect;

  /*< private >*/
  gint mode PMF_GUARDED_BY(pmf::object_lock(this));
  gint speed PMF_GUARDED_BY(pmf::object_lock(this));
  guint threshold PMF_GUARDED_BY(pmf::object_lock(this));
  PmfOpTVPrivate *priv; /* streaming thread */
};

struct _PmfOpTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_optv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_optv_debug);

G_END_DECLS
