// "twirl": twists the picture around the centre.

#include "plugins-teskor/pmf/geometrictransform/pmftwirl.h"

#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Rotates the input position of each pixel in the circle by an angle that shrinks linearly from
// the centre to the radius. twirl_map works on the offset from the centre in polar form: it
// changes the direction, keeps the distance, and gives the new offset back to the circle base
// class for conversion. The accessors and the map share the angle under the object lock.
PMF_DEBUG_CATEGORY_STATIC(pmf_twirl_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "angle", "angle", "Angle of the twist at the centre, in radians",
     -G_MAXDOUBLE, G_MAXDOUBLE, G_PI, offsetof(PmfTwirl, angle), true, nullptr},
};

gboolean twirl_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x, gdouble *in_y) noexcept
    PMF_REQUIRES(pmf::object_lock(gt)) {
  PmfCircleGeometricTransform *cgt = PMF_CIRCLE_GEOMETRIC_TRANSFORM(gt);
  const PmfCircleOffset o = pmf_circle_geometric_transform_offset(cgt, x, y);
  gdouble dx = o.dx, dy = o.dy;
  // A radius of 0 lets no pixel in, so the division by the radius below is never reached with a
  // zero.
  if (o.d < cgt->precalc_radius) {
    // The added turn falls to 0 at the radius, so the twisted part meets the untouched part
    // without a break. With angle pi, radius 100 and d 50 it is pi / 2, and the offset (50, 0)
    // takes the input at (0, 50).
    const gdouble theta = std::atan2(o.dy, o.dx) + reinterpret_cast<PmfTwirl *>(gt)->angle *
                                                       (cgt->precalc_radius - o.d) /
                                                       cgt->precalc_radius;
    // Rebuilding the offset from the same d keeps the input inside the circle. At the centre d is
    // 0, so both parts are 0 whatever the angle.
    dx = o.d * std::cos(theta);
    dy = o.d * std::sin(theta);
  }
  pmf_circle_geometric_transform_place(cgt, dx, dy, in_x, in_y);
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

G_DEFINE_TYPE(PmfTwirl, pmf_twirl, PMF_TYPE_CIRCLE_GEOMETRIC_TRANSFORM)

static void pmf_twirl_class_init(PmfTwirlClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "twirl", "Transform/Effect/Video",
                                       "Twists the picture around the centre",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = twirl_map;
}

static void pmf_twirl_init(PmfTwirl *twirl) {
  // This writes the fields directly, without the lock or a remap request, which is enough while
  // the instance is still under construction.
  pmf::geometrictransform::set_transform_defaults(twirl, kProperties);
  PMF_GEOMETRIC_TRANSFORM(twirl)->off_edge_pixels = 1;
}

gboolean pmf_twirl_plugin_init(PmfPlugin *plugin) {
  if (!pmf_twirl_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_twirl_debug, "twirl", 0, "twirl");
  return pmf_element_register(plugin, "twirl", PMF_RANK_NONE, PMF_TYPE_TWIRL);
}
