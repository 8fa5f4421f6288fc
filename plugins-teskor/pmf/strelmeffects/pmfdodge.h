/* PmfDodge ("dodge"): lightens the colours: each of R, G and B becomes min(255, 256 c / (256 - c))
 * in integers; the fourth byte stays. On 32-bit RGB through PmfRgbTableFilter. */
#pragma once

#include "plugins-teskor/pmf/strelmeffects/pmfrgbtablefilter.h"

G_BEGIN_DECLS

#define PMF_TYPE_DODGE (pmf_dodge_get_type())
#define PMF_DODGE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DODGE, PmfDodge))

typedef struct _PmfDodge PmfDodge;
typedef struct _PmfDodgeClass PmfDodgeClass;

struct _PmfDodge {
  PmfRgbTableFilter parent;
};

struct _PmfDodgeClass {
  PmfRgbTableFilterClass parent_class;
};

GType pmf_dodge_get_type(void);

/* Registers "dodge" at rank 0 with |plugin|; whether that succeeded. */
gboolean pmf_dodge_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_dodge_debug);

G_END_DECLS
