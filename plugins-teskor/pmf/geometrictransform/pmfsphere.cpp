// "sphere": shows the picture as if seen through a glass sphere.

#include "plugins-teskor/pmf/geometrictransform/pmfsphere.h"

#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Traces one vertical ray per output pixel through a glass dome and returns where it lands on the
// picture. sphere_map takes the pixel's offset from the circle's centre, shifts it by the
// refraction and lets the base class turn the result into an input position. Pixels at or beyond
// the radius keep their offset.
PMF_DEBUG_CATEGORY_STATIC(pmf_sphere_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "refraction", "refraction", "Index of refraction of the glass", 1.0,
     10.0, 1.5, offsetof(PmfSphere, refraction), true, nullptr},
};

// A ray straight down hits the sphere above the pixel, is bent by Snell's law and goes on
// through the glass to the picture.
gboolean sphere_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                    gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  PmfCircleGeometricTransform *cgt = PMF_CIRCLE_GEOMETRIC_TRANSFORM(gt);
  const PmfCircleOffset o = pmf_circle_geometric_transform_offset(cgt, x, y);
  gdouble dx = o.dx, dy = o.dy;
  if (o.d < cgt->precalc_radius) {
    const gdouble radius = cgt->precalc_radius;
    // Height of the dome above the pixel. It is above zero because d is below the radius, provided
    // precalc_radius2 is the square of precalc_radius.
    const gdouble z = std::sqrt(cgt->precalc_radius2 - o.d * o.d);
    const gdouble eta = 1.0 / reinterpret_cast<PmfSphere *>(gt)->refraction;
    // The normal is (dx, dy, z) / radius; cos_i is the incident ray's angle to it.
    const gdouble cos_i = z / radius;
    // The property's minimum of 1 keeps eta at or below 1, so the value under the root cannot
    // become negative.
    const gdouble cos_t = std::sqrt(1.0 - eta * eta * (1.0 - cos_i * cos_i));
    // The bent ray is eta times the incoming (0, 0, -1) plus this multiple of (dx, dy, z). The
    // multiple is never positive, so ray_z stays below zero and t is well defined.
    const gdouble along_normal = (eta * cos_i - cos_t) / radius;
    const gdouble ray_z = -eta + along_normal * z;
    const gdouble t = z / -ray_z;
    // For radius 100, d 60 and refraction 1.5, z is 80 and t about 82.2; the input then lies about
    // 41.1 from the centre, so the picture looks enlarged.
    dx += t * along_normal * o.dx;
    dy += t * along_normal * o.dy;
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

G_DEFINE_TYPE(PmfSphere, pmf_sphere, PMF_TYPE_CIRCLE_GEOMETRIC_TRANSFORM)

static void pmf_sphere_class_init(PmfSphereClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "sphere", "Transform/Effect/Video",
                                       "Shows the picture as if seen through a glass sphere",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = sphere_map;
}

static void pmf_sphere_init(PmfSphere *sphere) {
  // GObject hands over a zero-filled instance, and a refraction of 0 would make eta infinite, so
  // the default must be stored before the first mapping.
  pmf::geometrictransform::set_transform_defaults(sphere, kProperties);
  PMF_GEOMETRIC_TRANSFORM(sphere)->off_edge_pixels = 1;
}

gboolean pmf_sphere_plugin_init(PmfPlugin *plugin) {
  if (!pmf_sphere_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_sphere_debug, "sphere", 0, "sphere");
  return pmf_element_register(plugin, "sphere", PMF_RANK_NONE, PMF_TYPE_SPHERE);
}
