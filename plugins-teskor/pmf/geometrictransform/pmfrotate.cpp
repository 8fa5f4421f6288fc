// "rotate": rotates the picture by an angle.

#include "plugins-teskor/pmf/geometrictransform/pmfrotate.h"

#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Finds, for each output pixel, the input position it shows by turning the pixel back by the
// angle. The class init installs the property and puts rotate_map into the base class's map_func
// slot. The setter and getter go through the shared property table, and both they and rotate_map
// touch the angle under the object lock.
PMF_DEBUG_CATEGORY_STATIC(pmf_rotate_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "angle", "angle", "Angle of the rotation, in radians, clockwise",
     -G_MAXDOUBLE, G_MAXDOUBLE, G_PI_4, offsetof(PmfRotate, angle), true, nullptr},
};

// The pixel turned back by the angle around the middle of the picture.
gboolean rotate_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                    gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  // The plain cast lets the lock analysis tie the guarded field to the lock held on gt.
  const gdouble angle = reinterpret_cast<PmfRotate *>(gt)->angle;
  const gdouble cx = gt->width / 2.0, cy = gt->height / 2.0;
  const gdouble dx = x + 0.5 - cx, dy = y + 0.5 - cy;
  // With y growing downwards this backward turn moves the picture clockwise: at pi / 2 the offset
  // (10, 0), right of the middle, takes the input at (0, -10), above it.
  const gdouble c = std::cos(angle), s = std::sin(angle);
  *in_x = cx + dx * c + dy * s;
  *in_y = cy - dx * s + dy * c;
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

G_DEFINE_TYPE(PmfRotate, pmf_rotate, PMF_TYPE_GEOMETRIC_TRANSFORM)

static void pmf_rotate_class_init(PmfRotateClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  // The accessors have to be set before the properties are installed, because GObject rejects a
  // readable or writable property on a class without them.
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "rotate", "Transform/Effect/Video",
                                       "Rotates the picture by an angle",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = rotate_map;
}

static void pmf_rotate_init(PmfRotate *rotate) {
  pmf::geometrictransform::set_transform_defaults(rotate, kProperties);
  // The corners do reach outside the input: in a 100 by 100 picture at pi / 4, pixel (0, 0) maps
  // to about (-20, 50).
  PMF_GEOMETRIC_TRANSFORM(rotate)->off_edge_pixels = 0;
}

gboolean pmf_rotate_plugin_init(PmfPlugin *plugin) {
  if (!pmf_rotate_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_rotate_debug, "rotate", 0, "rotate");
  return pmf_element_register(plugin, "rotate", PMF_RANK_NONE, PMF_TYPE_ROTATE);
}
