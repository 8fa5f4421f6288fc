// "circle": warps the picture into an arc.

#include "plugins-teskor/pmf/geometrictransform/pmfcircle.h"

#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Defines an element that wraps the picture around a centre, by turning each output pixel into
// polar coordinates: the angle picks the input column and the distance picks the row. The centre
// and radius come in pixels from the circular base class, which works them out before the map is
// built. The arc's start, length and thickness are this element's own properties.
PMF_DEBUG_CATEGORY_STATIC(pmf_circle_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

// The minimums of 0.01 for "spread-angle" and 1 for "height" matter because the map divides by
// both.
const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "angle", "angle", "Angle at which the arc starts, in radians",
     -2 * G_PI, 2 * G_PI, 0.0, offsetof(PmfCircle, angle), true, nullptr},
    {PropertyKind::kDouble, "spread-angle", "spread angle", "Length of the arc, in radians", 0.01,
     2 * G_PI, G_PI, offsetof(PmfCircle, spread_angle), true, nullptr},
    {PropertyKind::kInt, "height", "height", "Thickness of the band of the arc, in pixels", 1,
     G_MAXINT, 20, offsetof(PmfCircle, height), true, nullptr},
};

// The angle counterclockwise from "angle" gives the input column, the depth below the radius
// the input row; positions outside the arc fall off the picture.
gboolean circle_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                    gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  // The properties, through a plain cast of |gt|, whose object lock the caller holds.
  const gdouble angle = reinterpret_cast<PmfCircle *>(gt)->angle;
  const gdouble spread_angle = reinterpret_cast<PmfCircle *>(gt)->spread_angle;
  // This is the thickness of the band, not gt->height, the picture's. With radius 100, band 20 and
  // a picture 240 high, a pixel at distance 90 takes row 240 * 10 / 20 = 120; distance 100 gives
  // row 0, and anything farther out gives a negative row.
  const gint height = reinterpret_cast<PmfCircle *>(gt)->height;
  PmfCircleGeometricTransform *cgt = PMF_CIRCLE_GEOMETRIC_TRANSFORM(gt);
  const PmfCircleOffset o = pmf_circle_geometric_transform_offset(cgt, x, y);
  // Rows grow downwards, so dy is negated to make angles run counterclockwise. fmod keeps the sign
  // of its first operand, so the result may still be negative.
  gdouble theta = std::fmod(std::atan2(-o.dy, o.dx) - angle, 2 * G_PI);
  // With "angle" at pi / 2, a pixel straight to the right of the centre gives -pi / 2, which
  // becomes 3 pi / 2. At a spread of pi that is column 1.5 * width, past the right edge and so
  // outside the arc.
  if (theta < 0)
    theta += 2 * G_PI;
  *in_x = gt->width * theta / spread_angle;
  *in_y = gt->height * (cgt->precalc_radius - o.d) / height;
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

G_DEFINE_TYPE(PmfCircle, pmf_circle, PMF_TYPE_CIRCLE_GEOMETRIC_TRANSFORM)

static void pmf_circle_class_init(PmfCircleClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "circle", "Transform/Effect/Video",
                                       "Warps the picture into an arc",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = circle_map;
}

static void pmf_circle_init(PmfCircle *circle) {
  pmf::geometrictransform::set_transform_defaults(circle, kProperties);
  // The map deliberately yields positions off the picture for pixels outside the arc, so this
  // setting matters for everything around it.
  PMF_GEOMETRIC_TRANSFORM(circle)->off_edge_pixels = 0;
}

gboolean pmf_circle_plugin_init(PmfPlugin *plugin) {
  if (!pmf_circle_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_circle_debug, "circle", 0, "circle");
  return pmf_element_register(plugin, "circle", PMF_RANK_NONE, PMF_TYPE_CIRCLE);
}
