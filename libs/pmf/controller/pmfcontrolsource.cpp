// PmfControlSource: binding to a property and asking for values.
#include <pmf/controller/pmfcontrolsource.h>

#include <pmf/controller/controlledvalue.h>

// Puts argument checks and a one-time claim in front of two class hooks, bind and get_value, which
// subclasses fill in. Binding claims the bound flag, records the value type and lets the subclass
// accept or refuse the property. Value requests look at the flag first and give FALSE while it is
// 0, so binding has to come before them. The array form goes through the single-value form for
// each time and writes the results into a plain C array laid out by the bound type.
G_DEFINE_ABSTRACT_TYPE(PmfControlSource, pmf_control_source, G_TYPE_OBJECT)

static void pmf_control_source_class_init(PmfControlSourceClass *) {}

static void pmf_control_source_init(PmfControlSource *) {}

gboolean pmf_control_source_bind(PmfControlSource *self, GParamSpec *pspec) {
  g_return_val_if_fail(PMF_IS_CONTROL_SOURCE(self), FALSE);
  g_return_val_if_fail(G_IS_PARAM_SPEC(pspec), FALSE);
  PmfControlSourceClass *klass = PMF_CONTROL_SOURCE_GET_CLASS(self);
  // The hook is tested first, so a class without one never takes the claim. The exchange lets one
  // of several concurrent callers go on; a source that is already bound fails here with its type
  // unchanged.
  if (!klass->bind || !g_atomic_int_compare_and_exchange(&self->bound, 0, 1))
    return FALSE;
  self->value_type = G_PARAM_SPEC_VALUE_TYPE(pspec);
  if (klass->bind(self, pspec))
    return TRUE;
  // Giving the claim back lets a refused source be tried again with another property, which then
  // overwrites value_type.
  g_atomic_int_set(&self->bound, 0);
  return FALSE;
}

gboolean pmf_control_source_get_value(PmfControlSource *self, PmfClockTime timestamp,
                                      GValue *value) {
  g_return_val_if_fail(PMF_IS_CONTROL_SOURCE(self), FALSE);
  g_return_val_if_fail(G_IS_VALUE(value), FALSE);
  PmfControlSourceClass *klass = PMF_CONTROL_SOURCE_GET_CLASS(self);
  if (!g_atomic_int_get(&self->bound) || !klass->get_value)
    return FALSE;
  return klass->get_value(self, timestamp, value);
}

namespace {

// Stores |value| as the |index|th element of an array of its C type.
void store(const GValue *value, gpointer values, gint index) {
  // The fundamental type is used because a registered enumeration has its own type number and
  // would miss the G_TYPE_ENUM case. Each case also fixes the element width: index 3 is 24 bytes
  // into a gdouble array but 12 into a gint one.
  switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(value))) {
    case G_TYPE_DOUBLE:
      static_cast<gdouble *>(values)[index] = g_value_get_double(value);
      break;
    case G_TYPE_FLOAT:
      static_cast<gfloat *>(values)[index] = g_value_get_float(value);
      break;
    case G_TYPE_INT:
      static_cast<gint *>(values)[index] = g_value_get_int(value);
      break;
    case G_TYPE_UINT:
      static_cast<guint *>(values)[index] = g_value_get_uint(value);
      break;
    case G_TYPE_LONG:
      static_cast<glong *>(values)[index] = g_value_get_long(value);
      break;
    case G_TYPE_ULONG:
      static_cast<gulong *>(values)[index] = g_value_get_ulong(value);
      break;
    case G_TYPE_INT64:
      static_cast<gint64 *>(values)[index] = g_value_get_int64(value);
      break;
    case G_TYPE_UINT64:
      static_cast<guint64 *>(values)[index] = g_value_get_uint64(value);
      break;
    case G_TYPE_BOOLEAN:
      static_cast<gboolean *>(values)[index] = g_value_get_boolean(value);
      break;
    case G_TYPE_ENUM:
      static_cast<gint *>(values)[index] = g_value_get_enum(value);
      break;
    default:
      break;
  }
}

}  // namespace

gboolean pmf_control_source_get_value_array(PmfControlSource *self, PmfClockTime timestamp,
                                            PmfValueArray *value_array) {
  g_return_val_if_fail(PMF_IS_CONTROL_SOURCE(self), FALSE);
  g_return_val_if_fail(value_array != nullptr && value_array->values != nullptr, FALSE);
  if (!g_atomic_int_get(&self->bound))
    return FALSE;
  pmf::controller::OwnedValue value(self->value_type);
  for (gint i = 0; i < value_array->nbsamples; ++i) {
    // With a start of 1 s and an interval of 10 ms, element 3 is the value at 1.03 s. A failure
    // part way leaves the elements before it already written, and an nbsamples of 0 gives TRUE
    // with nothing written.
    if (!pmf_control_source_get_value(self, timestamp + i * value_array->sample_interval,
                                      value.get()))
      return FALSE;
    store(value.get(), value_array->values, i);
  }
  return TRUE;
}
