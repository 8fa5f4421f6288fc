// "mirror": mirrors one half of the picture onto the other.

#include "plugins-teskor/pmf/geometrictransform/pmfmirror.h"

#include <pmf/cxx/enumtype.h>

#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Replaces one half of the picture with the reflection of the other. mirror_map picks the axis
// from the mode, and reflect sends positions in the discarded half to their counterpart in the
// kept one, leaving the other axis alone. The mode is a registered GObject enum, so its type
// getter stands before the property table that refers to it. The same table serves installation,
// access and defaults.
PMF_DEBUG_CATEGORY_STATIC(pmf_mirror_debug);

namespace {

// The third column holds the short names by which GObject looks up a value. The null entry ends
// the array, which has no separate length.
constexpr GEnumValue kMirrorModeValues[] = {
    {PMF_MIRROR_MODE_LEFT, "PMF_MIRROR_MODE_LEFT", "left"},
    {PMF_MIRROR_MODE_RIGHT, "PMF_MIRROR_MODE_RIGHT", "right"},
    {PMF_MIRROR_MODE_TOP, "PMF_MIRROR_MODE_TOP", "top"},
    {PMF_MIRROR_MODE_BOTTOM, "PMF_MIRROR_MODE_BOTTOM", "bottom"},
    {0, nullptr, nullptr},
};

}  // namespace

// The property table reads and writes the mode as a gint.
static_assert(sizeof(PmfMirrorMode) == sizeof(gint));

// The static variable carries the type from one call to the next, so later calls get the type
// registered first.
GType pmf_mirror_mode_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfMirrorMode", kMirrorModeValues);
}

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

// Holds the type getter and not its result, so building the table registers nothing.
const TransformProperty kProperties[] = {
    {PropertyKind::kEnum, "mode", "mode", "The half that is kept and mirrored onto the other", 0, 0,
     PMF_MIRROR_MODE_LEFT, offsetof(PmfMirror, mode), false, pmf_mirror_mode_get_type},
};

// |position| along an axis of |size| reflected at the middle onto the kept half: the lower
// one when |keep_lower|.
gdouble reflect(gdouble position, gdouble size, bool keep_lower) {
  // With size 4 and the lower half kept, column 3 comes in as 3.5 and leaves as 0.5, which is
  // column 0. With size 5 the middle column sits at 2.5 and maps to itself, whichever half is
  // kept.
  const bool lower = position < size / 2;
  return lower == keep_lower ? position : size - position;
}

// Works on pixel centres, because whole numbers would reflect off by one: in a width of 4, column
// 2 would map to 2 and stay in the discarded half, while 2.5 maps to 1.5.
gboolean mirror_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                    gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  const PmfMirrorMode mode = reinterpret_cast<PmfMirror *>(gt)->mode;
  *in_x = x + 0.5;
  *in_y = y + 0.5;
  // The else branch takes top and bottom together, so a new mode would be treated as bottom until
  // it gets a case here.
  if (mode == PMF_MIRROR_MODE_LEFT || mode == PMF_MIRROR_MODE_RIGHT)
    *in_x = reflect(*in_x, gt->width, mode == PMF_MIRROR_MODE_LEFT);
  else
    *in_y = reflect(*in_y, gt->height, mode == PMF_MIRROR_MODE_TOP);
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

G_DEFINE_TYPE(PmfMirror, pmf_mirror, PMF_TYPE_GEOMETRIC_TRANSFORM)

static void pmf_mirror_class_init(PmfMirrorClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  // Needs set_property and get_property assigned first, as GObject checks them on installation.
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "mirror", "Transform/Effect/Video",
                                       "Mirrors one half of the picture onto the other",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = mirror_map;
}

static void pmf_mirror_init(PmfMirror *mirror) {
  pmf::geometrictransform::set_transform_defaults(mirror, kProperties);
  // Overrides the base default of black, which was set by the parent's init before this one ran.
  PMF_GEOMETRIC_TRANSFORM(mirror)->off_edge_pixels = 1;
}

gboolean pmf_mirror_plugin_init(PmfPlugin *plugin) {
  if (!pmf_mirror_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_mirror_debug, "mirror", 0, "mirror");
  return pmf_element_register(plugin, "mirror", PMF_RANK_NONE, PMF_TYPE_MIRROR);
}
