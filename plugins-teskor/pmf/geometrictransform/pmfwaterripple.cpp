// "waterripple": ripples the picture like water.

#include "plugins-teskor/pmf/geometrictransform/pmfwaterripple.h"

#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Shifts the input position of each pixel in the circle inwards or outwards by a sine of its
// distance from the centre, which gives concentric rings. water_ripple_map turns the shift into a
// scale of the offset, so the direction stays the same. The three properties live in the shared
// table, and the accessors and the map use them under the object lock.
PMF_DEBUG_CATEGORY_STATIC(pmf_water_ripple_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

// Property ids follow the row order, so a row moved here changes its id but not its name. The
// lower limit on wavelength keeps it above zero, since the map divides by it.
const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "amplitude", "amplitude", "Height of the waves, in pixels",
     -G_MAXDOUBLE, G_MAXDOUBLE, 10.0, offsetof(PmfWaterRipple, amplitude), true, nullptr},
    {PropertyKind::kDouble, "phase", "phase", "Phase of the waves, in radians", -G_MAXDOUBLE,
     G_MAXDOUBLE, 0.0, offsetof(PmfWaterRipple, phase), true, nullptr},
    {PropertyKind::kDouble, "wavelength", "wavelength", "Length of the waves, in pixels", 0.01,
     G_MAXDOUBLE, 16.0, offsetof(PmfWaterRipple, wavelength), true, nullptr},
};

gboolean water_ripple_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                          gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  // The properties, through a plain cast of |gt|, whose object lock the caller holds.
  const gdouble amplitude = reinterpret_cast<PmfWaterRipple *>(gt)->amplitude;
  const gdouble wavelength = reinterpret_cast<PmfWaterRipple *>(gt)->wavelength;
  // The phase is subtracted, so raising it steadily moves the rings outwards; a step of 2 pi
  // brings back the same picture.
  const gdouble phase = reinterpret_cast<PmfWaterRipple *>(gt)->phase;
  PmfCircleGeometricTransform *cgt = PMF_CIRCLE_GEOMETRIC_TRANSFORM(gt);
  const PmfCircleOffset o = pmf_circle_geometric_transform_offset(cgt, x, y);
  gdouble scale = 1;
  // The centre is left out because the scale divides by d; it keeps its place.
  if (o.d > 0 && o.d < cgt->precalc_radius) {
    // The last factor damps the wave to 0 at the radius, which avoids a visible edge there. With
    // amplitude 10, wavelength 16, phase 0, radius 100 and d 20, the sine is 1 and the wave 10 *
    // 0.8 = 8.
    const gdouble wave =
        amplitude * std::sin(2 * G_PI * o.d / wavelength - phase) * (1 - o.d / cgt->precalc_radius);
    // Continuing that example, the scale is 28 / 20 = 1.4. A wave below -d makes the scale
    // negative, and the input then comes from the opposite side of the centre.
    scale = (o.d + wave) / o.d;
  }
  pmf_circle_geometric_transform_place(cgt, o.dx * scale, o.dy * scale, in_x, in_y);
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

G_DEFINE_TYPE(PmfWaterRipple, pmf_water_ripple, PMF_TYPE_CIRCLE_GEOMETRIC_TRANSFORM)

static void pmf_water_ripple_class_init(PmfWaterRippleClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "waterripple",
                                       "Transform/Effect/Video", "Ripples the picture like water",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = water_ripple_map;
}

static void pmf_water_ripple_init(PmfWaterRipple *ripple) {
  pmf::geometrictransform::set_transform_defaults(ripple, kProperties);
  PMF_GEOMETRIC_TRANSFORM(ripple)->off_edge_pixels = 1;
}

gboolean pmf_water_ripple_plugin_init(PmfPlugin *plugin) {
  // The category pointer starts out null, so a repeated call leaves an existing category alone.
  if (!pmf_water_ripple_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_water_ripple_debug, "waterripple", 0, "waterripple");
  return pmf_element_register(plugin, "waterripple", PMF_RANK_NONE, PMF_TYPE_WATER_RIPPLE);
}
