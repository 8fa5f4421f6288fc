/* PmfStretch ("stretch"): inside the radius R the pixel at distance d takes the input along
 * the same direction scaled by 1 - "intensity" (1 - d / R)^2: magnified around the centre for a
 * positive intensity, shrunk for a negative one. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfcirclegeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_STRETCH (pmf_stretch_get_type())
#define PMF_STRETCH(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_STRETCH, PmfStretch))

typedef struct _PmfStretch PmfStretch;
typedef struct _PmfStretchClass PmfStretchClass;

struct _PmfStretch {
  PmfCircleGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble intensity PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfStretchClass {
  PmfCircleGeometricTransformClass parent_class;
};

GType pmf_stretch_get_type(void);

/* Registers "stretch" at rank 0 with |plugin|. */
gboolean pmf_stretch_plugin_init(PmfPlugin *plugin);

G_END_DECLS
