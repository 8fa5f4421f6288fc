/* PmfSquare ("square"): magnifies a box of "width" by "height" (fractions of the picture) in
 * its middle "zoom" times at the centre, easing to none at the box's edge. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_SQUARE (pmf_square_get_type())
#define PMF_SQUARE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SQUARE, PmfSquare))

typedef struct _PmfSquare PmfSquare;
typedef struct _PmfSquareClass PmfSquareClass;

struct _PmfSquare {
  PmfGeometricTransform element;

  /*< private >*/
  /* Properties: */
  gdouble width PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble height PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble zoom PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfSquareClass {
  PmfGeometricTransformClass parent_class;
};

GType pmf_square_get_type(void);

/* Registers "square" at rank 0 with |plugin|. */
gboolean pmf_square_plugin_init(PmfPlugin *plugin);

G_END_DECLS
