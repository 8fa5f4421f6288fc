/* PmfChromium ("chromium"): breaks the colours: each of R, G and B becomes round(255 |cos(pi edge-b
 * (c + edge-a) / 255)|); the fourth byte stays. On 32-bit RGB through PmfRgbTableFilter. */
#pragma once

#include "plugins-teskor/pmf/strelmeffects/pmfrgbtablefilter.h"

G_BEGIN_DECLS

#define PMF_TYPE_CHROMIUM (pmf_chromium_get_type())
#define PMF_CHROMIUM(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CHROMIUM, PmfChromium))

typedef struct _PmfChromium PmfChromium;
typedef struct _PmfChromiumClass PmfChromiumClass;

struct _PmfChromium {
  PmfRgbTableFilter parent;

  /*< private >*/
  guint edge_a PMF_GUARDED_BY(pmf::object_lock(this)); /* "edge-a" */
  guint edge_b PMF_GUARDED_BY(pmf::object_lock(this)); /* "edge-b" */
};

struct _PmfChromiumClass {
  PmfRgbTableFilterClass parent_class;
};

GType pmf_chromium_get_type(void);

/* Registers "chromium" at rank 0 with |plugin|; whether that succeeded. */
gboolean pmf_chromium_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_chromium_debug);

G_END_DECLS
