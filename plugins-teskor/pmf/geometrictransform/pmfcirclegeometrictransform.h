/* PmfCircleGeometricTransform: base class of the transforms that work around a centre within a
 * radius. "x-center" and "y-center" place the centre as fractions of the width and height (0.5:
 * the middle), "radius" is a fraction of half the picture's diagonal; all three controllable.
 * Before the map is built they are worked out in pixels for the picture size.
 *
 * Threads: the properties are guarded by the object lock; the precalc_ fields are written and
 * read while the base builds the map, holding it. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"

G_BEGIN_DECLS

typedef struct _PmfCircleGeometricTransform PmfCircleGeometricTransform;
typedef struct _PmfCircleGeometricTransformClass PmfCircleGeometricTransformClass;

#define PMF_TYPE_CIRCLE_GEOMETRIC_TRANSFORM (pmf_circle_geometric_transform_get_type())
#define PMF_CIRCLE_GEOMETRIC_TRANSFORM(obj)                               \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CIRCLE_GEOMETRIC_TRANSFORM, \
                              PmfCircleGeometricTransform))

struct _PmfCircleGeometricTransform {
  PmfGeometricTransform element;

  /*< private >*/
  gdouble x_center PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble y_center PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble radius PMF_GUARDED_BY(pmf::object_lock(this));
  /* The centre and the radius in pixels, and the radius squared. */
  gdouble precalc_x_center, precalc_y_center, precalc_radius, precalc_radius2;
};

struct _PmfCircleGeometricTransformClass {
  PmfGeometricTransformClass parent_class;
};

GType pmf_circle_geometric_transform_get_type(void);

/* Where the centre of an output pixel lies from the centre of the effect: dx, dy and the
 * distance d, in pixels. */
typedef struct {
  gdouble dx, dy, d;
} PmfCircleOffset;

/* The offset of output pixel (x, y), for map functions. */
PmfCircleOffset pmf_circle_geometric_transform_offset(const PmfCircleGeometricTransform *cgt,
                                                      gint x, gint y);

/* The input position (dx, dy) from the centre of the effect, for map functions. */
void pmf_circle_geometric_transform_place(const PmfCircleGeometricTransform *cgt, gdouble dx,
                                          gdouble dy, gdouble *in_x, gdouble *in_y);

G_END_DECLS
