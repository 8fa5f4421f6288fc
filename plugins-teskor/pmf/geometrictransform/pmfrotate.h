/* PmfRotate ("rotate"): turns the picture clockwise by "angle" radians around its middle;
 * what comes in from outside the picture is black. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_ROTATE (pmf_rotate_get_type())
#define PMF_ROTATE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ROTATE, PmfRotate))

typedef struct _PmfRotate PmfRotate;
typedef struct _PmfRotateClass PmfRotateClass;

struct _PmfRotate {
  PmfGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble angle PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfRotateClass {
  PmfGeometricTransformClass parent_class;
};

GType pmf_rotate_get_type(void);

/* Registers "rotate" at rank 0 with |plugin|. */
gboolean pmf_rotate_plugin_init(PmfPlugin *plugin);

G_END_DECLS
