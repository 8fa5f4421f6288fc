// PmfControlSource: binding to a property and asking for values.
#include <pmf/controller/pmfcontrolsource.h>

G_DEFINE_ABSTRACT_TYPE(PmfControlSource, pmf_control_source, G_TYPE_OBJECT)

static void pmf_control_source_class_init(PmfControlSourceClass *) {}

static void pmf_control_source_init(PmfControlSource *) {}

gboolean pmf_control_source_bind(PmfControlSource *self, GParamSpec *pspec) {
  g_return_val_if_fail(PMF_IS_CONTROL_SOURCE(self), FALSE);
  g_return_val_if_fail(G_IS_PARAM_SPEC(pspec), FALSE);
  PmfControlSourceClass *klass = PMF_CONTROL_SOURCE_GET_CLASS(self);
  if (!klass->bind || !g_atomic_int_compare_and_exchange(&self->bound, 0, 1))
    return FALSE;
  if (klass->bind(self, pspec))
    return TRUE;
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
