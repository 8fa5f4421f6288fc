/* PmfSolarize ("solarize"): inverts the bright samples: each of R, G and B at or above threshold
 * becomes 255 - c; the fourth byte stays. On 32-bit RGB through PmfRgbTableFilter. */
#pragma once

#include "plugins-teskor/pmf/strelmeffects/pmfrgbtablefilter.h"

G_BEGIN_DECLS

#define PMF_TYPE_SOLARIZE (pmf_solarize_get_type())
#define PMF_SOLARIZE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SOLARIZE, PmfSolarize))

typedef struct _PmfSolarize PmfSolarize;
typedef struct _PmfSolarizeClass PmfSolarizeClass;

struct _PmfSolarize {
  PmfRgbTableFilter parent;

  /*< private >*/
  guint threshold PMF_GUARDED_BY(pmf::object_lock(this)); /* "threshold" */
};

struct _PmfSolarizeClass {
  PmfRgbTableFilterClass parent_class;
};

GType pmf_solarize_get_type(void);

/* Registers "solarize" at rank 0 with |plugin|; whether that succeeded. */
gboolean pmf_solarize_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_solarize_debug);

G_END_DECLS
