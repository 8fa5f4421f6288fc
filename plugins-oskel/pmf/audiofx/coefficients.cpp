// Arrays of doubles in and out of GValueArray properties.
#include "plugins-oskel/pmf/audiofx/coefficients.h"

namespace pmf::audiofx {

// GValueArray is deprecated in GLib but is what these properties carry.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

std::vector<double> coefficients_from_value(const GValue *value) {
  std::vector<double> coefficients;
  const auto *array = static_cast<const GValueArray *>(g_value_get_boxed(value));
  // A value holding no array yields an empty vector, the same as an array with no items.
  if (!array)
    return coefficients;
  coefficients.reserve(array->n_values);
  for (guint i = 0; i < array->n_values; ++i) {
    const GValue *item = g_value_array_get_nth(const_cast<GValueArray *>(array), i);
    // An item of another type still takes its place as 0, so later coefficients keep their index.
    coefficients.push_back(G_VALUE_HOLDS_DOUBLE(item) ? g_value_get_double(item) : 0.0);
  }
  return coefficients;
}

void coefficients_to_value(const std::vector<double> &coefficients, GValue *value) {
  // The argument only reserves room; the array starts with no items and grows by the appends
  // below.
  GValueArray *array = g_value_array_new(static_cast<guint>(coefficients.size()));
  GValue item = G_VALUE_INIT;
  g_value_init(&item, G_TYPE_DOUBLE);
  for (double coefficient : coefficients) {
    g_value_set_double(&item, coefficient);
    // GLib copies the item into the array, so one GValue serves for all coefficients.
    g_value_array_append(array, &item);
  }
  g_value_unset(&item);
  // Hands the array over to the value, so it must not be freed here.
  g_value_take_boxed(value, array);
}

GParamSpec *coefficients_param_spec(const char *name, const char *nick, const char *blurb) {
  // The element range admits every finite double.
  return g_param_spec_value_array(
      name, nick, blurb,
      g_param_spec_double("Element", "Filter Coefficient", "Element of the filter coefficients",
                          -G_MAXDOUBLE, G_MAXDOUBLE, 0.0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)),
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace pmf::audiofx
