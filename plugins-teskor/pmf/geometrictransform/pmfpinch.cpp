// "pinch": pulls the picture in towards the centre.

#include "plugins-teskor/pmf/geometrictransform/pmfpinch.h"

#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Shrinks or swells the picture inside a circle by sampling further from or nearer to the centre.
// pinch_map takes the pixel's offset from the circle base class, multiplies both components by one
// factor so that the direction stays the same, and has the base turn the result into an input
// position.
PMF_DEBUG_CATEGORY_STATIC(pmf_pinch_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

// The sign of "intensity" decides between pinch and bulge, and 0 leaves the picture as it is,
// since the factor is then 1.
const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "intensity", "intensity",
     "Strength of the pinch; negative values push outwards", -1.0, 1.0, 0.5,
     offsetof(PmfPinch, intensity), true, nullptr},
};

gboolean pinch_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x, gdouble *in_y) noexcept
    PMF_REQUIRES(pmf::object_lock(gt)) {
  PmfCircleGeometricTransform *cgt = PMF_CIRCLE_GEOMETRIC_TRANSFORM(gt);
  const PmfCircleOffset o = pmf_circle_geometric_transform_offset(cgt, x, y);
  gdouble scale = 1;
  // Both limits matter: at 0 the sine is 0 and a negative power of it is infinite, and a radius of
  // 0 fails the test before it can divide. At the radius the sine reaches 1, so the factor meets
  // the 1 used outside without a seam. At a third of the radius the sine is 0.5: intensity 0.5
  // gives a factor of about 1.41, and -0.5 gives about 0.71.
  if (o.d > 0 && o.d < cgt->precalc_radius)
    scale = std::pow(std::sin(G_PI * o.d / (2 * cgt->precalc_radius)),
                     -reinterpret_cast<PmfPinch *>(gt)->intensity);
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

G_DEFINE_TYPE(PmfPinch, pmf_pinch, PMF_TYPE_CIRCLE_GEOMETRIC_TRANSFORM)

static void pmf_pinch_class_init(PmfPinchClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  // Installed after the handlers are assigned, which GObject requires.
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "pinch", "Transform/Effect/Video",
                                       "Pulls the picture in towards the centre",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = pinch_map;
}

static void pmf_pinch_init(PmfPinch *pinch) {
  pmf::geometrictransform::set_transform_defaults(pinch, kProperties);
  // A factor above 1 can carry a sample past the border, where the edge pixel is repeated.
  PMF_GEOMETRIC_TRANSFORM(pinch)->off_edge_pixels = 1;
}

gboolean pmf_pinch_plugin_init(PmfPlugin *plugin) {
  if (!pmf_pinch_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_pinch_debug, "pinch", 0, "pinch");
  return pmf_element_register(plugin, "pinch", PMF_RANK_NONE, PMF_TYPE_PINCH);
}
