// "bulge": bulges the centre of the picture outwards.

#include "plugins-teskor/pmf/geometrictransform/pmfbulge.h"

#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Defines an element that magnifies the picture around a centre. For an output pixel the map
// function asks the circular base class for the offset from the centre, shrinks that offset inside
// the radius and has the base turn it back into an input position. One property table drives
// installation, defaults and access.
PMF_DEBUG_CATEGORY_STATIC(pmf_bulge_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "zoom", "zoom", "Magnification at the centre", 1.0, 100.0, 3.0,
     offsetof(PmfBulge, zoom), true, nullptr},
};

gboolean bulge_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x, gdouble *in_y) noexcept
    PMF_REQUIRES(pmf::object_lock(gt)) {
  PmfCircleGeometricTransform *cgt = PMF_CIRCLE_GEOMETRIC_TRANSFORM(gt);
  const PmfCircleOffset o = pmf_circle_geometric_transform_offset(cgt, x, y);
  gdouble scale = 1;
  // The strict comparison also covers a radius of 0: no distance is below it, so the division is
  // never reached and the pixel keeps its place.
  if (o.d < cgt->precalc_radius) {
    const gdouble rest = 1 - o.d / cgt->precalc_radius;
    // With zoom 3, the centre gives 1 / 3, half the radius gives 1 / (1 + 2 * 0.25) = 0.67, and
    // the edge gives 1, so there is no seam. A zoom of at least 1 keeps the scale at or below 1,
    // which puts the input between the centre and the pixel.
    scale = 1 / (1 + (reinterpret_cast<PmfBulge *>(gt)->zoom - 1) * rest * rest);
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

G_DEFINE_TYPE(PmfBulge, pmf_bulge, PMF_TYPE_CIRCLE_GEOMETRIC_TRANSFORM)

static void pmf_bulge_class_init(PmfBulgeClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "bulge", "Transform/Effect/Video",
                                       "Bulges the centre of the picture outwards",
                                       "Plumora developers <dev@plumora.invalid>");
  // Only the map is set here; prepare_func comes with the class structure copied from the circular
  // parent. Replacing it without calling the parent's would leave the precalc_ fields read by the
  // map unset.
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = bulge_map;
}

static void pmf_bulge_init(PmfBulge *bulge) {
  pmf::geometrictransform::set_transform_defaults(bulge, kProperties);
  PMF_GEOMETRIC_TRANSFORM(bulge)->off_edge_pixels = 1;
}

gboolean pmf_bulge_plugin_init(PmfPlugin *plugin) {
  // A repeated call keeps the category that the first one created.
  if (!pmf_bulge_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_bulge_debug, "bulge", 0, "bulge");
  return pmf_element_register(plugin, "bulge", PMF_RANK_NONE, PMF_TYPE_BULGE);
}
