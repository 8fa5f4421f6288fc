/* PmfPinch ("pinch"): inside the radius R, the pixel at distance d from the centre takes
 * the input along the same direction, d sin(pi d / 2R)^(-"intensity") away; a negative intensity
 * pushes the picture out instead. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfcirclegeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_PINCH (pmf_pinch_get_type())
#define PMF_PINCH(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PINCH, PmfPinch))

typedef struct _PmfPinch PmfPinch;
typedef struct _PmfPinchClass PmfPinchClass;

struct _PmfPinch {
  PmfCircleGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble intensity PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfPinchClass {
  PmfCircleGeometricTransformClass parent_class;
};

GType pmf_pinch_get_type(void);

/* Registers "pinch" at rank 0 with |plugin|. */
gboolean pmf_pinch_plugin_init(PmfPlugin *plugin);

G_END_DECLS
