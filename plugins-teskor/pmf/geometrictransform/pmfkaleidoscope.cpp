// "kaleidoscope": mirrors the picture around the centre like a kaleidoscope.

#include "plugins-teskor/pmf/geometrictransform/pmfkaleidoscope.h"

#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Repeats one wedge of the picture around the centre by folding polar coordinates. For each output
// pixel kaleidoscope_map gets its offset from the circle base class, folds the direction and the
// distance with the same triangle wave, and hands the resulting offset back to the base to become
// an input position. The property table ties the GObject property calls and the defaults to the
// instance fields.
PMF_DEBUG_CATEGORY_STATIC(pmf_kaleidoscope_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

// The offsets point into PmfKaleidoscope, so the kind of an entry must match the type of its
// field. The minimum of 1 for "sides" keeps the division in kaleidoscope_map away from zero.
const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "angle", "angle", "Angle at which the first wedge starts, in radians",
     -G_MAXDOUBLE, G_MAXDOUBLE, 0.0, offsetof(PmfKaleidoscope, angle), true, nullptr},
    {PropertyKind::kInt, "sides", "sides", "Number of times the picture repeats around the centre",
     1, G_MAXINT, 3, offsetof(PmfKaleidoscope, sides), true, nullptr},
};

// |value| folded into [0, width]: a triangle wave that rises over width and falls back over the
// next.
gdouble fold(gdouble value, gdouble width) {
  // With width 4, value 5 folds to 3. Value -1 leaves fmod as -1, becomes 7 in the next step and
  // folds to 1.
  gdouble cycle = std::fmod(value, 2 * width);
  if (cycle < 0)
    cycle += 2 * width;
  return width - std::fabs(width - cycle);
}

// The direction folded into the first wedge and its mirror, the distance into the radius.
gboolean kaleidoscope_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                          gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  // The properties, through a plain cast of |gt|, whose object lock the caller holds.
  const gdouble angle = reinterpret_cast<PmfKaleidoscope *>(gt)->angle;
  const gint sides = reinterpret_cast<PmfKaleidoscope *>(gt)->sides;
  PmfCircleGeometricTransform *cgt = PMF_CIRCLE_GEOMETRIC_TRANSFORM(gt);
  const PmfCircleOffset o = pmf_circle_geometric_transform_offset(cgt, x, y);
  // The start angle is taken off before folding and put back after, so the wedge begins there.
  // With angle 0 and 3 sides the wedge spans 60 degrees, and a direction of 90 degrees folds to
  // 30.
  const gdouble theta = angle + fold(std::atan2(o.dy, o.dx) - angle, G_PI / sides);
  // A radius of 0 would make fold divide by zero in fmod, so the distance is then left alone. With
  // radius 100, distance 130 becomes 70.
  const gdouble d = cgt->precalc_radius > 0 ? fold(o.d, cgt->precalc_radius) : o.d;
  pmf_circle_geometric_transform_place(cgt, d * std::cos(theta), d * std::sin(theta), in_x, in_y);
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (!pmf::geometrictransform::set_transform_property(object, kProperties, prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (!pmf::geometrictransform::get_transform_property(object, kProperties, prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

}  // namespace

G_DEFINE_TYPE(PmfKaleidoscope, pmf_kaleidoscope, PMF_TYPE_CIRCLE_GEOMETRIC_TRANSFORM)

static void pmf_kaleidoscope_class_init(PmfKaleidoscopeClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  // Comes after the two handlers are set, since GObject refuses a writable property on a class
  // without set_property.
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "kaleidoscope",
                                       "Transform/Effect/Video",
                                       "Mirrors the picture around the centre like a kaleidoscope",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = kaleidoscope_map;
}

static void pmf_kaleidoscope_init(PmfKaleidoscope *kaleidoscope) {
  pmf::geometrictransform::set_transform_defaults(kaleidoscope, kProperties);
  // Replaces the black default of the base class with the nearest edge pixel, for folded positions
  // that still fall outside the picture.
  PMF_GEOMETRIC_TRANSFORM(kaleidoscope)->off_edge_pixels = 1;
}

gboolean pmf_kaleidoscope_plugin_init(PmfPlugin *plugin) {
  // The check keeps a second call from initialising the category again.
  if (!pmf_kaleidoscope_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_kaleidoscope_debug, "kaleidoscope", 0, "kaleidoscope");
  return pmf_element_register(plugin, "kaleidoscope", PMF_RANK_NONE, PMF_TYPE_KALEIDOSCOPE);
}
