// The fraction parameter specification: default, range check and ordering of fraction
// property values.

#include <pmf/pmfparamfraction.h>

#include <pmf/pmffraction.h>
#include <pmf/pmfvalue.h>

namespace {

// Implements a GLib parameter specification for properties that hold fractions. The type is
// registered on first use with a table of callbacks, through which GLib sets defaults, forces
// values into range and compares them. A new specification first gets a general range from its
// init callback, and pmf_param_spec_fraction then overwrites it with the caller's checked limits
// and default.
PmfParamSpecFraction *as_fraction_spec(GParamSpec *pspec) {
  return reinterpret_cast<PmfParamSpecFraction *>(pspec);
}

// Gives a valid state before the caller's limits arrive: from 0/1 to G_MAXINT/1, with 1/1 as
// default.
void fraction_spec_init(GParamSpec *pspec) {
  PmfParamSpecFraction *spec = as_fraction_spec(pspec);
  spec->min_num = 0;
  spec->min_den = 1;
  spec->max_num = G_MAXINT;
  spec->max_den = 1;
  spec->def_num = 1;
  spec->def_den = 1;
}

void fraction_spec_set_default(GParamSpec *pspec, GValue *value) {
  PmfParamSpecFraction *spec = as_fraction_spec(pspec);
  pmf_value_set_fraction(value, spec->def_num, spec->def_den);
}

// Clamps |value| into the range; TRUE when it had to change.
gboolean fraction_spec_validate(GParamSpec *pspec, GValue *value) {
  // Both limits belong to the range. With 1/1 to 30/1, a value of 60/1 becomes 30/1 and 1/2
  // becomes 1/1, both returning TRUE, while 25/1 stays and returns FALSE.
  PmfParamSpecFraction *spec = as_fraction_spec(pspec);
  const gint num = pmf_value_get_fraction_numerator(value);
  const gint den = pmf_value_get_fraction_denominator(value);
  if (pmf_util_fraction_compare(num, den, spec->min_num, spec->min_den) < 0) {
    pmf_value_set_fraction(value, spec->min_num, spec->min_den);
    return TRUE;
  }
  if (pmf_util_fraction_compare(num, den, spec->max_num, spec->max_den) > 0) {
    pmf_value_set_fraction(value, spec->max_num, spec->max_den);
    return TRUE;
  }
  return FALSE;
}

gint fraction_spec_compare(GParamSpec *, const GValue *value1, const GValue *value2) {
  return pmf_util_fraction_compare(
      pmf_value_get_fraction_numerator(value1), pmf_value_get_fraction_denominator(value1),
      pmf_value_get_fraction_numerator(value2), pmf_value_get_fraction_denominator(value2));
}

}  // namespace

GType pmf_param_spec_fraction_get_type(void) {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id)) {
    // Zeroed so that callbacks not set below stay null. GLib copies the structure at registration,
    // so a local is enough.
    GParamSpecTypeInfo info = {};
    info.instance_size = sizeof(PmfParamSpecFraction);
    info.instance_init = fraction_spec_init;
    info.value_type = PMF_TYPE_FRACTION;
    info.value_set_default = fraction_spec_set_default;
    info.value_validate = fraction_spec_validate;
    info.values_cmp = fraction_spec_compare;
    g_once_init_leave(&type_id, g_param_type_register_static("PmfParamFraction", &info));
  }
  return type_id;
}

GParamSpec *pmf_param_spec_fraction(const gchar *name, const gchar *nick, const gchar *blurb,
                                    gint min_num, gint min_denom, gint max_num, gint max_denom,
                                    gint default_num, gint default_denom, GParamFlags flags) {
  // Zero denominators are refused before the comparisons below use them.
  g_return_val_if_fail(min_denom != 0 && max_denom != 0 && default_denom != 0, nullptr);
  // Requiring minimum <= default <= maximum also rules out a reversed range. For example, 0/1 to
  // 25/1 with a default of 30/1 fails the second comparison and gives null.
  g_return_val_if_fail(
      pmf_util_fraction_compare(min_num, min_denom, default_num, default_denom) <= 0 &&
          pmf_util_fraction_compare(default_num, default_denom, max_num, max_denom) <= 0,
      nullptr);
  GParamSpec *pspec = static_cast<GParamSpec *>(
      g_param_spec_internal(PMF_TYPE_PARAM_FRACTION, name, nick, blurb, flags));
  // GLib returns null when it refuses the specification, for instance over an invalid property
  // name.
  if (!pspec)
    return nullptr;
  PmfParamSpecFraction *spec = as_fraction_spec(pspec);
  spec->min_num = min_num;
  spec->min_den = min_denom;
  spec->max_num = max_num;
  spec->max_den = max_denom;
  spec->def_num = default_num;
  spec->def_den = default_denom;
  return pspec;
}
