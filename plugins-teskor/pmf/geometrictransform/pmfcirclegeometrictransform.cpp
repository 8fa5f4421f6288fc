// PmfCircleGeometricTransform: the centre and radius shared by the circular transforms.

#include "plugins-teskor/pmf/geometrictransform/pmfcirclegeometrictransform.h"

#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

// Supplies the circular transforms with a centre and a radius that scale with the picture. The
// properties are fractions; the prepare step turns them into pixels, and the two helpers at the
// end use the pixel values to go from an output pixel to an offset and from an offset back to a
// position. The prepare step therefore has to run before a map function calls the helpers, and
// again when the size or a property changes.
const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "x-center", "x center",
     "X axis center of the effect, as a fraction of the width", 0.0, 1.0, 0.5,
     offsetof(PmfCircleGeometricTransform, x_center), true, nullptr},
    {PropertyKind::kDouble, "y-center", "y center",
     "Y axis center of the effect, as a fraction of the height", 0.0, 1.0, 0.5,
     offsetof(PmfCircleGeometricTransform, y_center), true, nullptr},
    {PropertyKind::kDouble, "radius", "radius",
     "Radius of the effect, as a fraction of half the picture's diagonal", 0.0, 1.0, 0.35,
     offsetof(PmfCircleGeometricTransform, radius), true, nullptr},
};

// The properties in pixels for the picture size. The base holds the object lock.
gboolean circle_prepare(PmfGeometricTransform *gt) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  PmfCircleGeometricTransform *cgt = PMF_CIRCLE_GEOMETRIC_TRANSFORM(gt);
  // Held as doubles so that the squares below cannot overflow an integer.
  const gdouble width = gt->width, height = gt->height;
  // The properties, through a plain cast of |gt|, whose object lock the caller holds.
  cgt->precalc_x_center = reinterpret_cast<PmfCircleGeometricTransform *>(gt)->x_center * width;
  cgt->precalc_y_center = reinterpret_cast<PmfCircleGeometricTransform *>(gt)->y_center * height;
  // For 640 x 480 the diagonal is 800, so the default 0.35 gives 0.35 * 400 = 140 pixels.
  cgt->precalc_radius = reinterpret_cast<PmfCircleGeometricTransform *>(gt)->radius *
                        std::sqrt(width * width + height * height) / 2.0;
  cgt->precalc_radius2 = cgt->precalc_radius * cgt->precalc_radius;
  return TRUE;
}

// GObject calls the accessor of the class that installed a property, so "radius" set on a subclass
// instance arrives here, and the ids of a subclass's own table do not clash with these.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (!pmf::geometrictransform::set_transform_property(object, kProperties, prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (!pmf::geometrictransform::get_transform_property(object, kProperties, prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

}  // namespace

// Abstract because it sets no map_func: only subclasses, which supply one, can be instantiated.
G_DEFINE_ABSTRACT_TYPE(PmfCircleGeometricTransform, pmf_circle_geometric_transform,
                       PMF_TYPE_GEOMETRIC_TRANSFORM)

static void pmf_circle_geometric_transform_class_init(PmfCircleGeometricTransformClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->prepare_func = circle_prepare;
}

// GObject runs this before the subclass's own init, so a subclass may set different values there
// without having them overwritten.
static void pmf_circle_geometric_transform_init(PmfCircleGeometricTransform *cgt) {
  pmf::geometrictransform::set_transform_defaults(cgt, kProperties);
}

// Measures from the middle of the pixel, hence the 0.5. With the centre at 320, pixels 319 and 320
// lie at -0.5 and 0.5, so the effect is symmetric.
PmfCircleOffset pmf_circle_geometric_transform_offset(const PmfCircleGeometricTransform *cgt,
                                                      gint x, gint y) {
  const gdouble dx = x + 0.5 - cgt->precalc_x_center;
  const gdouble dy = y + 0.5 - cgt->precalc_y_center;
  return {dx, dy, std::sqrt(dx * dx + dy * dy)};
}

// The inverse of the offset function: an unchanged offset gives back (x + 0.5, y + 0.5), the
// pixel's own middle. Nothing is clamped, so a longer offset may lead off the picture.
void pmf_circle_geometric_transform_place(const PmfCircleGeometricTransform *cgt, gdouble dx,
                                          gdouble dy, gdouble *in_x, gdouble *in_y) {
  *in_x = cgt->precalc_x_center + dx;
  *in_y = cgt->precalc_y_center + dy;
}
