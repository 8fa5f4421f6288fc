/* PmfDiceTV ("dicetv"): cuts the picture into square cells of 2^"square-bits" pixels, each turned
 * by a random number of quarter turns, chosen when the cells change.
 *
 * Threads: the properties are guarded by the object lock; the rest of the state belongs to the
 * streaming thread. */
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

G_BEGIN_DECLS

#define PMF_TYPE_DICETV (pmf_dicetv_get_type())
#define PMF_DICETV(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DICETV, PmfDiceTV))
#define PMF_IS_DICETV(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DICETV))

typedef struct _PmfDiceTV PmfDiceTV;
typedef struct _PmfDiceTVClass PmfDiceTVClass;
typedef struct _PmfDiceTVPrivate PmfDiceTVPrivate;

struct _PmfDiceTV {
  PmfKovarluEffect effect;

  /*< private >*/
  gint square_bits PMF_GUARDED_BY(pmf::object_lock(this));
  PmfDiceTVPrivate *priv; /* streaming thread */
};

struct _PmfDiceTVClass {
  PmfKovarluEffectClass parent_class;
};

GType pmf_dicetv_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_dicetv_debug);

G_END_DECLS
