// "marble": distorts the picture with a marble-like noise.

#include "plugins-teskor/pmf/geometrictransform/pmfmarble.h"

#include <cmath>
#include <cstddef>

#include "plugins-teskor/pmf/geometrictransform/noise.h"
#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

// Shifts each pixel by a fixed distance in a direction taken from smooth noise. marble_map scales
// the pixel position into noise cells, turbulent_noise sums several octaves there, and the sum
// becomes an angle for the shift. The result depends only on the position and the properties, so
// an unchanged set of properties gives the same map again. The property table links the GObject
// property calls and the defaults to the instance fields.
PMF_DEBUG_CATEGORY_STATIC(pmf_marble_debug);

namespace {

using pmf::geometrictransform::PropertyKind;
using pmf::geometrictransform::TransformProperty;

const TransformProperty kProperties[] = {
    {PropertyKind::kDouble, "x-scale", "x scale", "Width of the cells of the noise, in pixels",
     0.01, G_MAXDOUBLE, 16.0, offsetof(PmfMarble, x_scale), true, nullptr},
    {PropertyKind::kDouble, "y-scale", "y scale", "Height of the cells of the noise, in pixels",
     0.01, G_MAXDOUBLE, 16.0, offsetof(PmfMarble, y_scale), true, nullptr},
    {PropertyKind::kDouble, "amplitude", "amplitude", "Distance the pixels move, in pixels", 0.0,
     G_MAXDOUBLE, 4.0, offsetof(PmfMarble, amplitude), true, nullptr},
    {PropertyKind::kDouble, "turbulence", "turbulence",
     "Weight of each finer octave of the noise against the one before", 0.0, 1.0, 0.5,
     offsetof(PmfMarble, turbulence), true, nullptr},
    {PropertyKind::kUInt, "seed", "seed", "Seed of the noise", 0, G_MAXUINT, 0,
     offsetof(PmfMarble, seed), false, nullptr},
};

// At the default scale of 16 the four octaves have cells 16, 8, 4 and 2 pixels wide. Each octave
// costs one more value_noise call per pixel.
constexpr int kOctaves = 4;

// The noise summed over the octaves, each at twice the frequency of the one before and weighted
// "turbulence" times as much; in [0, 1).
gdouble turbulent_noise(guint seed, gdouble turbulence, gdouble u, gdouble v) {
  // The first weight is 1 whatever the turbulence, so the divisor at the end is at least 1.
  // Turbulence 0 leaves just the first octave.
  gdouble sum = 0, weights = 0, weight = 1;
  for (int octave = 0; octave < kOctaves; ++octave, u *= 2, v *= 2, weight *= turbulence) {
    sum += weight * pmf::geometrictransform::value_noise(seed, u, v);
    weights += weight;
  }
  // With turbulence 0.5 the weights add up to 1.875; dividing by them keeps the range of a single
  // octave.
  return sum / weights;
}

// The noise at the pixel is the direction in which it takes the input "amplitude" away.
gboolean marble_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                    gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  // The properties, through a plain cast of |gt|, whose object lock the caller holds.
  const gdouble x_scale = reinterpret_cast<PmfMarble *>(gt)->x_scale;
  const gdouble y_scale = reinterpret_cast<PmfMarble *>(gt)->y_scale;
  const gdouble amplitude = reinterpret_cast<PmfMarble *>(gt)->amplitude;
  const gdouble turbulence = reinterpret_cast<PmfMarble *>(gt)->turbulence;
  const guint seed = reinterpret_cast<PmfMarble *>(gt)->seed;
  // Half a pixel is added to work from the pixel's centre. With amplitude 0, column 7 gives 7.5,
  // which the base class floors back to 7, so the picture stays unchanged.
  const gdouble px = x + 0.5, py = y + 0.5;
  // The noise range is stretched over a full turn. Noise 0.25 gives pi / 2, so with amplitude 4
  // the sample lies 4 rows further down in the same column.
  const gdouble angle = 2 * G_PI * turbulent_noise(seed, turbulence, px / x_scale, py / y_scale);
  *in_x = px + amplitude * std::cos(angle);
  *in_y = py + amplitude * std::sin(angle);
  return TRUE;
}

// The table lookup reports an id it does not handle by returning false, which ends in the usual
// GObject warning.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (!pmf::geometrictransform::set_transform_property(object, kProperties, prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (!pmf::geometrictransform::get_transform_property(object, kProperties, prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

}  // namespace

G_DEFINE_TYPE(PmfMarble, pmf_marble, PMF_TYPE_GEOMETRIC_TRANSFORM)

static void pmf_marble_class_init(PmfMarbleClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  // The handlers must already be in place here, because GObject checks for them when a property is
  // installed.
  pmf::geometrictransform::install_transform_properties(object_class, kProperties);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "marble", "Transform/Effect/Video",
                                       "Distorts the picture with a marble-like noise",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = marble_map;
}

static void pmf_marble_init(PmfMarble *marble) {
  pmf::geometrictransform::set_transform_defaults(marble, kProperties);
  // Pixels near the border can point up to "amplitude" pixels outside the picture; they take the
  // edge pixel and not black.
  PMF_GEOMETRIC_TRANSFORM(marble)->off_edge_pixels = 1;
}

gboolean pmf_marble_plugin_init(PmfPlugin *plugin) {
  if (!pmf_marble_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_marble_debug, "marble", 0, "marble");
  return pmf_element_register(plugin, "marble", PMF_RANK_NONE, PMF_TYPE_MARBLE);
}
