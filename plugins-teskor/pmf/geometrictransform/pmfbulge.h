/* PmfBulge ("bulge"): inside the radius R the pixel at distance d takes the input along
 * the same direction scaled by 1 / (1 + ("zoom" - 1) (1 - d / R)^2): the centre magnified "zoom"
 * times, easing to none at R. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfcirclegeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_BULGE (pmf_bulge_get_type())
#define PMF_BULGE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BULGE, PmfBulge))

typedef struct _PmfBulge PmfBulge;
typedef struct _PmfBulgeClass PmfBulgeClass;

struct _PmfBulge {
  PmfCircleGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble zoom PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfBulgeClass {
  PmfCircleGeometricTransformClass parent_class;
};

GType pmf_bulge_get_type(void);

/* Registers "bulge" at rank 0 with |plugin|. */
gboolean pmf_bulge_plugin_init(PmfPlugin *plugin);

G_END_DECLS
