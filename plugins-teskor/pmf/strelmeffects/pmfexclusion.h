/* PmfExclusion ("exclusion"): excludes colours: each of R, G and B becomes c + factor - 2 c factor
 * / 255 in integers; the fourth byte stays. On 32-bit RGB through PmfRgbTableFilter. */
#pragma once

#include "plugins-teskor/pmf/strelmeffects/pmfrgbtablefilter.h"

G_BEGIN_DECLS

#define PMF_TYPE_EXCLUSION (pmf_exclusion_get_type())
#define PMF_EXCLUSION(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_EXCLUSION, PmfExclusion))

typedef struct _PmfExclusion PmfExclusion;
typedef struct _PmfExclusionClass PmfExclusionClass;

struct _PmfExclusion {
  PmfRgbTableFilter parent;

  /*< private >*/
  guint factor PMF_GUARDED_BY(pmf::object_lock(this)); /* "factor" */
};

struct _PmfExclusionClass {
  PmfRgbTableFilterClass parent_class;
};

GType pmf_exclusion_get_type(void);

/* Registers "exclusion" at rank 0 with |plugin|; whether that succeeded. */
gboolean pmf_exclusion_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_exclusion_debug);

G_END_DECLS
