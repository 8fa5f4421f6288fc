// "fisheye": the fisheye lens mapping.

#include "plugins-teskor/pmf/geometrictransform/pmffisheye.h"

#include <cmath>

PMF_DEBUG_CATEGORY_STATIC(pmf_fisheye_debug);
#define PMF_CAT_DEFAULT pmf_fisheye_debug

namespace {

// Output (x, y) takes the input at the same direction from the centre, scaled by a factor that
// grows from 0.33 at the centre to 1.0 in the corners.
gboolean fisheye_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                     gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  const gdouble width = gt->width, height = gt->height;
  const gdouble nx = 2.0 * x / width - 1.0;
  const gdouble ny = 2.0 * y / height - 1.0;
  const gdouble r = std::sqrt((nx * nx + ny * ny) / 2.0);
  const gdouble f = 0.57 * std::pow(r, 6) + 0.1 * r * r + 0.33;
  *in_x = (f * nx + 1.0) * 0.5 * width;
  *in_y = (f * ny + 1.0) * 0.5 * height;
  PMF_DEBUG_OBJECT(gt, "Inversely mapped %d %d into %lf %lf", x, y, *in_x, *in_y);
  return TRUE;
}

}  // namespace

G_DEFINE_TYPE(PmfFisheye, pmf_fisheye, PMF_TYPE_GEOMETRIC_TRANSFORM)

static void pmf_fisheye_class_init(PmfFisheyeClass *klass) {
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "fisheye", "Transform/Effect/Video",
      "Split the image into two halves and reflect one over each other",
      "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = fisheye_map;
}

static void pmf_fisheye_init(PmfFisheye *fisheye) {
  PMF_GEOMETRIC_TRANSFORM(fisheye)->off_edge_pixels = 1;
}

gboolean pmf_fisheye_plugin_init(PmfPlugin *plugin) {
  if (!pmf_fisheye_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_fisheye_debug, "fisheye", 0, "fisheye");
  return pmf_element_register(plugin, "fisheye", PMF_RANK_NONE, PMF_TYPE_FISHEYE);
}
