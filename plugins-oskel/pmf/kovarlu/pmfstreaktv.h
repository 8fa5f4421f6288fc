/* PmfStreakTV ("streaktv"): leaves after-images of moving objects: each output is the average of
 * the last 4 frames, 8 with "feedback".
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_STREAKTV (pmf_streaktv_get_type())
#define PMF_STREAKTV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_STREAKTV, PmfStreakTV))
#define PMF_IS_STREAKTV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_STREAKTV))

typedef struct _PmfStreakTV PmfStreakTV;
typedef struct _PmfStreakTVClass PmfStreakTVClass;

struct _PmfStreakTV {
  PmfKovarluEffect effect;

  /*< private >*/
  gboolean feedback PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfStreakTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_streaktv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_streaktv_debug);

G_END_DECLS
