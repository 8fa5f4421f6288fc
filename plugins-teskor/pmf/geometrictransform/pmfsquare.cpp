// "square": distorts the centre of the picture into a square.

#include "plugins-teskor/pmf/geometrictransform/pmfsquare.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Magnifies a box in the middle of the picture by pulling the input position of each pixel in the
// box towards the middle, and leaves the pixels outside the box where they are. square_map reads
// three properties under the object lock, while the accessors reach the same fields through the
// table, which also supplies their limits and defaults.
PMF_DEBUG_CATEGORY_STATIC(pmf_square_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

// A row's position fixes its property id, counted from 1: width is 1, height 2 and zoom 3.
const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "width", "width", "Width of the box, as a fraction of the picture", 0.0,
     1.0, 0.5, offsetof(PmfSquare, width), true, nullptr},
    {PropertyKind::kDouble, "height", "height", "Height of the box, as a fraction of the picture",
     0.0, 1.0, 0.5, offsetof(PmfSquare, height), true, nullptr},
    {PropertyKind::kDouble, "zoom", "zoom", "Magnification at the centre of the box", 1.0, 100.0,
     2.0, offsetof(PmfSquare, zoom), true, nullptr},
};

// Inside the box, the scale towards the middle eases from 1 / zoom at the middle to 1 at the
// edge, by how far out the pixel lies (the larger of its two distances to the box's edges).
gboolean square_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                    gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  // The properties, through a plain cast of |gt|, whose object lock the caller holds.
  const gdouble width = reinterpret_cast<PmfSquare *>(gt)->width;
  const gdouble height = reinterpret_cast<PmfSquare *>(gt)->height;
  // The minimum of 1 in the table keeps 1 / zoom within (0, 1], so the scale below never exceeds 1
  // and the input position stays inside the picture.
  const gdouble zoom = reinterpret_cast<PmfSquare *>(gt)->zoom;
  const gdouble cx = gt->width / 2.0, cy = gt->height / 2.0;
  // Adding half a pixel measures from pixel centres, which keeps the offsets symmetric: a picture
  // 4 pixels wide gives -1.5, -0.5, 0.5 and 1.5.
  const gdouble dx = x + 0.5 - cx, dy = y + 0.5 - cy;
  // As cx and cy are already half the picture, these are half the box: 200 pixels at a width of
  // 0.5 give 50.
  const gdouble half_width = cx * width, half_height = cy * height;
  gdouble scale = 1;
  // The strict comparison also handles an empty box: when width or height is 0 no pixel passes, so
  // the divisions below never meet a zero.
  if (std::fabs(dx) < half_width && std::fabs(dy) < half_height) {
    const gdouble rest = 1 - std::max(std::fabs(dx) / half_width, std::fabs(dy) / half_height);
    // Squaring rest lets the change of scale fade out at the edge, so the box joins its
    // surroundings without a crease. With zoom 2, half_width 50, dx 12.5 and dy near 0, rest is
    // 0.75, scale 0.71875 and the input offset about 8.98.
    scale = 1 - (1 - 1 / zoom) * rest * rest;
  }
  *in_x = cx + dx * scale;
  *in_y = cy + dy * scale;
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

G_DEFINE_TYPE(PmfSquare, pmf_square, PMF_TYPE_GEOMETRIC_TRANSFORM)

static void pmf_square_class_init(PmfSquareClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "square", "Transform/Effect/Video",
                                       "Distorts the centre of the picture into a square",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = square_map;
}

static void pmf_square_init(PmfSquare *square) {
  pmf::geometrictransform::set_transform_defaults(square, kProperties);
  PMF_GEOMETRIC_TRANSFORM(square)->off_edge_pixels = 1;
}

gboolean pmf_square_plugin_init(PmfPlugin *plugin) {
  if (!pmf_square_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_square_debug, "square", 0, "square");
  return pmf_element_register(plugin, "square", PMF_RANK_NONE, PMF_TYPE_SQUARE);
}
