// Values of controllable properties.
#include <pmf/controller/controlledvalue.h>

#include <algorithm>
#include <cmath>

namespace pmf::controller {

// Looks at the fundamental type, so a type derived from one of these counts like its base.
bool is_numeric_type(GType type) noexcept {
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_INT:
    case G_TYPE_UINT:
    case G_TYPE_LONG:
    case G_TYPE_ULONG:
    case G_TYPE_INT64:
    case G_TYPE_UINT64:
    case G_TYPE_FLOAT:
    case G_TYPE_DOUBLE:
      return true;
    default:
      return false;
  }
}

// Booleans and enumerations can be driven but are not numeric: to_double reads them, while
// set_from_double leaves them as they are.
bool is_controllable_type(GType type) noexcept {
  const GType fundamental = G_TYPE_FUNDAMENTAL(type);
  return is_numeric_type(type) || fundamental == G_TYPE_BOOLEAN || fundamental == G_TYPE_ENUM;
}

// 64-bit integers beyond 2^53 may lose their lowest bits in the double. A type outside the list
// gives 0.
double to_double(const GValue *value) noexcept {
  switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(value))) {
    case G_TYPE_BOOLEAN:
      return g_value_get_boolean(value) ? 1.0 : 0.0;
    case G_TYPE_ENUM:
      return g_value_get_enum(value);
    case G_TYPE_INT:
      return g_value_get_int(value);
    case G_TYPE_UINT:
      return g_value_get_uint(value);
    case G_TYPE_LONG:
      return static_cast<double>(g_value_get_long(value));
    case G_TYPE_ULONG:
      return static_cast<double>(g_value_get_ulong(value));
    case G_TYPE_INT64:
      return static_cast<double>(g_value_get_int64(value));
    case G_TYPE_UINT64:
      return static_cast<double>(g_value_get_uint64(value));
    case G_TYPE_FLOAT:
      return g_value_get_float(value);
    case G_TYPE_DOUBLE:
      return g_value_get_double(value);
    default:
      return 0.0;
  }
}

namespace {

// |number| rounded and clamped to [low, high], converted to T.
template <typename T>
T whole(double number, T low, T high) {
  // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  const double rounded = std::round(number);
  // Written as a negation so that NaN, which fails every comparison, ends up at low instead of
  // reaching the cast.
  if (!(rounded > static_cast<double>(low)))
    return low;
  // The test includes equality because the largest 64-bit values have no exact double: G_MAXINT64
  // turns into 2^63, and casting that back would overflow.
  if (rounded >= static_cast<double>(high))
    return high;
  return static_cast<T>(rounded);
}

// Keeps the fraction, unlike whole: within [0, 1], 0.25 stays and 2.5 becomes 1.
template <typename T>
T real(double number, T low, T high) {
  return std::clamp(static_cast<T>(number), low, high);
}

}  // namespace

// The value must already be initialised with the property's type, since the g_value_set calls do
// not initialise it.
void set_from_double(GParamSpec *pspec, double number, GValue *value) noexcept {
  switch (G_TYPE_FUNDAMENTAL(G_PARAM_SPEC_VALUE_TYPE(pspec))) {
    case G_TYPE_INT: {
      const GParamSpecInt *range = G_PARAM_SPEC_INT(pspec);
      // The template type follows from the bounds of the range. With a range of 0 to 10, 10.6
      // rounds to 11 and is then clamped to 10.
      g_value_set_int(value, whole(number, range->minimum, range->maximum));
      break;
    }
    case G_TYPE_UINT: {
      const GParamSpecUInt *range = G_PARAM_SPEC_UINT(pspec);
      g_value_set_uint(value, whole(number, range->minimum, range->maximum));
      break;
    }
    case G_TYPE_LONG: {
      const GParamSpecLong *range = G_PARAM_SPEC_LONG(pspec);
      g_value_set_long(value, whole(number, range->minimum, range->maximum));
      break;
    }
    case G_TYPE_ULONG: {
      const GParamSpecULong *range = G_PARAM_SPEC_ULONG(pspec);
      g_value_set_ulong(value, whole(number, range->minimum, range->maximum));
      break;
    }
    case G_TYPE_INT64: {
      const GParamSpecInt64 *range = G_PARAM_SPEC_INT64(pspec);
      g_value_set_int64(value, whole(number, range->minimum, range->maximum));
      break;
    }
    case G_TYPE_UINT64: {
      const GParamSpecUInt64 *range = G_PARAM_SPEC_UINT64(pspec);
      g_value_set_uint64(value, whole(number, range->minimum, range->maximum));
      break;
    }
    case G_TYPE_FLOAT: {
      const GParamSpecFloat *range = G_PARAM_SPEC_FLOAT(pspec);
      g_value_set_float(value, real(number, range->minimum, range->maximum));
      break;
    }
    case G_TYPE_DOUBLE: {
      const GParamSpecDouble *range = G_PARAM_SPEC_DOUBLE(pspec);
      g_value_set_double(value, real(number, range->minimum, range->maximum));
      break;
    }
    // Without a numeric range there is nothing to clamp to, so the value stays untouched.
    default:
      break;
  }
}

}  // namespace pmf::controller
