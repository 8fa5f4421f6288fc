/* PmfWaterRipple ("waterripple"): moves the picture inside the radius R along the radius by a sine
 * wave of "amplitude" pixels, "wavelength" pixels long and shifted by "phase" radians, fading to
 * nothing at R. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfcirclegeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_WATER_RIPPLE (pmf_water_ripple_get_type())
#define PMF_WATER_RIPPLE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_WATER_RIPPLE, PmfWaterRipple))

typedef struct _PmfWaterRipple PmfWaterRipple;
typedef struct _PmfWaterRippleClass PmfWaterRippleClass;

struct _PmfWaterRipple {
  PmfCircleGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble amplitude PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble phase PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble wavelength PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfWaterRippleClass {
  PmfCircleGeometricTransformClass parent_class;
};

GType pmf_water_ripple_get_type(void);

/* Registers "waterripple" at rank 0 with |plugin|. */
gboolean pmf_water_ripple_plugin_init(PmfPlugin *plugin);

G_END_DECLS
