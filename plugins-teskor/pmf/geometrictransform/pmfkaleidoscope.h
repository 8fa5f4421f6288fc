/* PmfKaleidoscope ("kaleidoscope"): folds the directions around the centre into one wedge of pi /
 * "sides" radians from "angle" and its mirror image, so that the picture repeats "sides" times
 * around the centre; beyond the radius distances are folded back inside it. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfcirclegeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_KALEIDOSCOPE (pmf_kaleidoscope_get_type())
#define PMF_KALEIDOSCOPE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_KALEIDOSCOPE, PmfKaleidoscope))

typedef struct _PmfKaleidoscope PmfKaleidoscope;
typedef struct _PmfKaleidoscopeClass PmfKaleidoscopeClass;

struct _PmfKaleidoscope {
  PmfCircleGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble angle PMF_GUARDED_BY(pmf::object_lock(this));
  gint sides PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfKaleidoscopeClass {
  PmfCircleGeometricTransformClass parent_class;
};

GType pmf_kaleidoscope_get_type(void);

/* Registers "kaleidoscope" at rank 0 with |plugin|. */
gboolean pmf_kaleidoscope_plugin_init(PmfPlugin *plugin);

G_END_DECLS
