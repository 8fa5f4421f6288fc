/* PmfSphere ("sphere"): shows the picture as seen from above through a glass half-sphere
 * of the radius lying on it, whose glass has the index of refraction "refraction". */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfcirclegeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_SPHERE (pmf_sphere_get_type())
#define PMF_SPHERE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SPHERE, PmfSphere))

typedef struct _PmfSphere PmfSphere;
typedef struct _PmfSphereClass PmfSphereClass;

struct _PmfSphere {
  PmfCircleGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble refraction PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfSphereClass {
  PmfCircleGeometricTransformClass parent_class;
};

GType pmf_sphere_get_type(void);

/* Registers "sphere" at rank 0 with |plugin|. */
gboolean pmf_sphere_plugin_init(PmfPlugin *plugin);

G_END_DECLS
