// "diffuse": scatters the pixels randomly around their place.

#include "plugins-teskor/pmf/geometrictransform/pmfdiffuse.h"

#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/noise.h"
#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Defines an element that takes each output pixel from a random spot nearby. The map function
// draws a direction and a distance from the lattice randomness, keyed by the seed and the pixel's
// coordinates, so rebuilding the map with the same properties gives the same scatter. It keeps no
// generator state, and pixels can be mapped in any order.
PMF_DEBUG_CATEGORY_STATIC(pmf_diffuse_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "scale", "scale", "Largest distance a pixel is taken from, in pixels",
     0.0, G_MAXDOUBLE, 4.0, offsetof(PmfDiffuse, scale), true, nullptr},
    {PropertyKind::kUInt, "seed", "seed", "Seed of the random directions and distances", 0,
     G_MAXUINT, 0, offsetof(PmfDiffuse, seed), false, nullptr},
};

// Two numbers drawn for the pixel give the direction and the distance of its input.
gboolean diffuse_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                     gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  // The properties, through a plain cast of |gt|, whose object lock the caller holds.
  const guint seed = reinterpret_cast<PmfDiffuse *>(gt)->seed;
  const gdouble scale = reinterpret_cast<PmfDiffuse *>(gt)->scale;
  // Draws 0 and 1 are separate numbers for the same pixel. Using one draw for both would tie the
  // distance to the direction and pull the samples onto a spiral.
  const gdouble angle = 2 * G_PI * pmf::geometrictransform::lattice_random(seed, x, y, 0);
  // The draw is below 1, so a positive scale is approached but not reached, and a scale of 0
  // leaves the pixel in place. With scale 4, draws of 0.25 and 0.5 give a quarter turn and 2
  // pixels: the input is (x + 0.5, y + 2.5). Distances are spread evenly along the radius, not
  // over the disc's area, so samples crowd towards the pixel.
  const gdouble distance = scale * pmf::geometrictransform::lattice_random(seed, x, y, 1);
  *in_x = x + 0.5 + distance * std::cos(angle);
  *in_y = y + 0.5 + distance * std::sin(angle);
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

// Derives straight from the general base, not the circular one, since the scatter needs neither
// centre nor radius.
G_DEFINE_TYPE(PmfDiffuse, pmf_diffuse, PMF_TYPE_GEOMETRIC_TRANSFORM)

static void pmf_diffuse_class_init(PmfDiffuseClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  // The accessors look ids up in this same table, so installing from another one would break the
  // match between ids and fields.
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "diffuse",
                                       "Transform/Effect/Video",
                                       "Scatters the pixels randomly around their place",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = diffuse_map;
}

static void pmf_diffuse_init(PmfDiffuse *diffuse) {
  // Fills the fields from the table that also declares the properties, so a new instance starts
  // with scale 4 and seed 0.
  pmf::geometrictransform::set_transform_defaults(diffuse, kProperties);
  PMF_GEOMETRIC_TRANSFORM(diffuse)->off_edge_pixels = 1;
}

gboolean pmf_diffuse_plugin_init(PmfPlugin *plugin) {
  if (!pmf_diffuse_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_diffuse_debug, "diffuse", 0, "diffuse");
  return pmf_element_register(plugin, "diffuse", PMF_RANK_NONE, PMF_TYPE_DIFFUSE);
}
