/* PmfRevTV ("revtv"): a waveform monitor: every "line-space"-th line is drawn raised by its luma
 * times "gain", black elsewhere.
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_REVTV (pmf_revtv_get_type())
#define PMF_REVTV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_REVTV, PmfRevTV))
#define PMF_IS_REVTV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_REVTV))

typedef struct _PmfRevTV PmfRevTV;
typedef struct _PmfRevTVClass PmfRevTVClass;

struct _PmfRevTV {
  PmfKovarluEffect effect;

  /*< private >*/
  gint line_space PMF_GUARDED_BY(pmf::object_lock(this));
  gint gain PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfRevTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_revtv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_revtv_debug);

G_END_DECLS
