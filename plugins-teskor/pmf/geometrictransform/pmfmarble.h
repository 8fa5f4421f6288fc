/* PmfMarble ("marble"): moves each pixel by "amplitude" pixels in a direction given by seeded
 * value noise whose cells are "x-scale" by "y-scale" pixels, finer octaves weighted by
 * "turbulence". */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_MARBLE (pmf_marble_get_type())
#define PMF_MARBLE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MARBLE, PmfMarble))

typedef struct _PmfMarble PmfMarble;
typedef struct _PmfMarbleClass PmfMarbleClass;

struct _PmfMarble {
  PmfGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble x_scale PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble y_scale PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble amplitude PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble turbulence PMF_GUARDED_BY(pmf::object_lock(this));
  guint seed PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfMarbleClass {
  PmfGeometricTransformClass parent_class;
};

GType pmf_marble_get_type(void);

/* Registers "marble" at rank 0 with |plugin|. */
gboolean pmf_marble_plugin_init(PmfPlugin *plugin);

G_END_DECLS
