/* PmfDiffuse ("diffuse"): each pixel takes the input up to "scale" pixels away from its place,
 * in a direction and at a distance drawn for it from "seed"; the same seed and picture size give
 * the same picture. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_DIFFUSE (pmf_diffuse_get_type())
#define PMF_DIFFUSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DIFFUSE, PmfDiffuse))

typedef struct _PmfDiffuse PmfDiffuse;
typedef struct _PmfDiffuseClass PmfDiffuseClass;

struct _PmfDiffuse {
  PmfGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble scale PMF_GUARDED_BY(pmf::object_lock(this));
  guint seed PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfDiffuseClass {
  PmfGeometricTransformClass parent_class;
};

GType pmf_diffuse_get_type(void);

/* Registers "diffuse" at rank 0 with |plugin|. */
gboolean pmf_diffuse_plugin_init(PmfPlugin *plugin);

G_END_DECLS
