/* PmfTwirl ("twirl"): turns the picture inside the radius R around the centre, by
 * "angle" radians at the centre and less further out: angle (R - d) / R at distance d. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfcirclegeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_TWIRL (pmf_twirl_get_type())
#define PMF_TWIRL(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TWIRL, PmfTwirl))

typedef struct _PmfTwirl PmfTwirl;
typedef struct _PmfTwirlClass PmfTwirlClass;

struct _PmfTwirl {
  PmfCircleGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble angle PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfTwirlClass {
  PmfCircleGeometricTransformClass parent_class;
};

GType pmf_twirl_get_type(void);

/* Registers "twirl" at rank 0 with |plugin|. */
gboolean pmf_twirl_plugin_init(PmfPlugin *plugin);

G_END_DECLS
