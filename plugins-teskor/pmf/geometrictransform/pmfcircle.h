/* PmfCircle ("circle"): bends the picture into an arc around the centre: the input's columns run
 * along the arc from "angle" over "spread-angle" (radians, counterclockwise), its rows across a
 * band "height" pixels thick inside the radius. Outside the arc the picture is black. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfcirclegeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_CIRCLE (pmf_circle_get_type())
#define PMF_CIRCLE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CIRCLE, PmfCircle))

typedef struct _PmfCircle PmfCircle;
typedef struct _PmfCircleClass PmfCircleClass;

struct _PmfCircle {
  PmfCircleGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble angle PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble spread_angle PMF_GUARDED_BY(pmf::object_lock(this));
  gint height PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfCircleClass {
  PmfCircleGeometricTransformClass parent_class;
};

GType pmf_circle_get_type(void);

/* Registers "circle" at rank 0 with |plugin|. */
gboolean pmf_circle_plugin_init(PmfPlugin *plugin);

G_END_DECLS
