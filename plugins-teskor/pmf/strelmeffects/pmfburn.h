/* PmfBurn ("burn"): darkens the colours: each of R, G and B becomes max(0, 256 - 256 (255 - c) / (c
 * + adjustment)) in integers, at most 255 (0 where c + adjustment is 0); the fourth byte stays. On
 * 32-bit RGB through PmfRgbTableFilter. */
#pragma once

#include "plugins-teskor/pmf/strelmeffects/pmfrgbtablefilter.h"

G_BEGIN_DECLS

#define PMF_TYPE_BURN (pmf_burn_get_type())
#define PMF_BURN(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BURN, PmfBurn))

typedef struct _PmfBurn PmfBurn;
typedef struct _PmfBurnClass PmfBurnClass;

struct _PmfBurn {
  PmfRgbTableFilter parent;

  /*< private >*/
  guint adjustment PMF_GUARDED_BY(pmf::object_lock(this)); /* "adjustment" */
};

struct _PmfBurnClass {
  PmfRgbTableFilterClass parent_class;
};

GType pmf_burn_get_type(void);

/* Registers "burn" at rank 0 with |plugin|; whether that succeeded. */
gboolean pmf_burn_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_burn_debug);

G_END_DECLS
