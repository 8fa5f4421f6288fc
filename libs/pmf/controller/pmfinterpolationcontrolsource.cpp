// PmfInterpolationControlSource: values between set points, held or on a line.
#include <pmf/controller/pmfinterpolationcontrolsource.h>

#include <pmf/controller/controlledvalue.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <iterator>
#include <map>

// Keeps set points in a map ordered by time and works out a value from the points on either side
// of the moment asked for. Binding stores the property's description, which is needed to convert
// and limit new points and to produce defaults and results, so setting a point and asking for a
// value both fail before it. Nothing is computed ahead, so a changed point or mode shows at the
// next request. One lock covers description, mode and points, so each value comes from a single
// consistent state.
struct _PmfInterpolationControlSourcePrivate {
  pmf::Mutex lock;
  // The bound property (a reference); none until bound. Set once under |lock|.
  GParamSpec *pspec PMF_GUARDED_BY(lock) = nullptr;
  PmfInterpolateMode mode PMF_GUARDED_BY(lock) = PMF_INTERPOLATE_NONE;
  // The set points, each holding the bound property's type.
  std::map<PmfClockTime, pmf::controller::OwnedValue> points PMF_GUARDED_BY(lock);
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfInterpolationControlSource, pmf_interpolation_control_source,
                           PMF_TYPE_CONTROL_SOURCE)
PMF_DEFINE_CXX_PRIVATE(PmfInterpolationControlSource, pmf_interpolation_control_source,
                       PmfInterpolationControlSourcePrivate)

namespace {

using pmf::MutexGuard;
using pmf::controller::OwnedValue;

PmfInterpolationControlSourcePrivate *priv_of(gpointer self) {
  return PMF_INTERPOLATION_CONTROL_SOURCE(self)->priv;
}

gboolean bind(PmfControlSource *source, GParamSpec *pspec) noexcept {
  // The type is tested before anything is stored, so a refused source stays as it was. The base
  // class lets a bound source in here no second time, so the assignment below cannot drop an
  // earlier reference.
  if (!pmf::controller::is_controllable_type(G_PARAM_SPEC_VALUE_TYPE(pspec)))
    return FALSE;
  PmfInterpolationControlSourcePrivate *priv = priv_of(source);
  MutexGuard guard(&priv->lock);
  priv->pspec = g_param_spec_ref(pspec);
  return TRUE;
}

// Any thread.
gboolean get_value(PmfControlSource *source, PmfClockTime timestamp, GValue *value) noexcept {
  PmfInterpolationControlSourcePrivate *priv = priv_of(source);
  MutexGuard guard(&priv->lock);
  // Without points there is no value at all, not even the default; the default is given only when
  // some point lies later than the time.
  if (!priv->pspec || G_VALUE_TYPE(value) != G_PARAM_SPEC_VALUE_TYPE(priv->pspec) ||
      priv->points.empty())
    return FALSE;
  // This finds the first point strictly later than the time, so a point exactly at the time counts
  // as the earlier neighbour. With points at 1 s and 3 s, asking for 0.5 s yields the first point
  // and so the default, 1 s yields the point at 3 s, and 3 s yields end.
  auto after = priv->points.upper_bound(timestamp);
  if (after == priv->points.begin()) {
    g_param_value_set_default(priv->pspec, value);
    return TRUE;
  }
  auto before = std::prev(after);
  // The end test also protects the lines below, which dereference the later point.
  if (priv->mode == PMF_INTERPOLATE_NONE || after == priv->points.end() ||
      !pmf::controller::is_numeric_type(G_VALUE_TYPE(value))) {
    g_value_copy(before->second.get(), value);
    return TRUE;
  }
  const double from = pmf::controller::to_double(before->second.get());
  const double to = pmf::controller::to_double(after->second.get());
  // Map keys are distinct and ascending, so the span is at least 1 and the division is never by
  // zero. Both differences are taken on whole clock times before conversion, which keeps precision
  // for late times. Points of 10 at 1 s and 20 at 3 s give a fraction of 0.25 at 1.5 s, and so
  // 12.5.
  const double span = static_cast<double>(after->first - before->first);
  const double fraction = static_cast<double>(timestamp - before->first) / span;
  pmf::controller::set_from_double(priv->pspec, from + (to - from) * fraction, value);
  return TRUE;
}

void finalize(GObject *object) noexcept {
  PmfInterpolationControlSource *self = PMF_INTERPOLATION_CONTROL_SOURCE(object);
  {
    // The guard has its own block because the lock lives in the private data: it must be released
    // before that data is deleted below.
    MutexGuard guard(&self->priv->lock);
    if (self->priv->pspec)
      g_param_spec_unref(self->priv->pspec);
  }
  pmf_interpolation_control_source_private_delete(self);
  G_OBJECT_CLASS(pmf_interpolation_control_source_parent_class)->finalize(object);
}

}  // namespace

static void pmf_interpolation_control_source_class_init(PmfInterpolationControlSourceClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PMF_CONTROL_SOURCE_CLASS(klass)->bind = bind;
  PMF_CONTROL_SOURCE_CLASS(klass)->get_value = get_value;
}

static void pmf_interpolation_control_source_init(PmfInterpolationControlSource *self) {
  self->priv = pmf_interpolation_control_source_private_new(self);
}

PmfInterpolationControlSource *pmf_interpolation_control_source_new(void) {
  return PMF_INTERPOLATION_CONTROL_SOURCE(
      g_object_new(PMF_TYPE_INTERPOLATION_CONTROL_SOURCE, nullptr));
}

gboolean pmf_interpolation_control_source_set_interpolation_mode(
    PmfInterpolationControlSource *self, PmfInterpolateMode mode) {
  g_return_val_if_fail(PMF_IS_INTERPOLATION_CONTROL_SOURCE(self), FALSE);
  // Callers may pass plain integers, so a number such as 1, which is neither mode, can arrive
  // here.
  if (mode != PMF_INTERPOLATE_NONE && mode != PMF_INTERPOLATE_LINEAR)
    return FALSE;
  MutexGuard guard(&self->priv->lock);
  self->priv->mode = mode;
  return TRUE;
}

gboolean pmf_interpolation_control_source_set(PmfInterpolationControlSource *self,
                                              PmfClockTime timestamp, const GValue *value) {
  g_return_val_if_fail(PMF_IS_INTERPOLATION_CONTROL_SOURCE(self), FALSE);
  g_return_val_if_fail(PMF_CLOCK_TIME_IS_VALID(timestamp), FALSE);
  g_return_val_if_fail(G_IS_VALUE(value), FALSE);
  PmfInterpolationControlSourcePrivate *priv = self->priv;
  MutexGuard guard(&priv->lock);
  if (!priv->pspec)
    return FALSE;
  // The conversion goes into a separate value, so a failed transform leaves a point already at
  // this time untouched.
  OwnedValue point(G_PARAM_SPEC_VALUE_TYPE(priv->pspec));
  if (!g_value_transform(value, point.get()))
    return FALSE;
  // A point outside the property's range is brought into it, as setting it would.
  g_param_value_validate(priv->pspec, point.get());
  // A plain insert would keep the old value when the time is already a key.
  priv->points.insert_or_assign(timestamp, std::move(point));
  return TRUE;
}

gboolean pmf_interpolation_control_source_unset(PmfInterpolationControlSource *self,
                                                PmfClockTime timestamp) {
  g_return_val_if_fail(PMF_IS_INTERPOLATION_CONTROL_SOURCE(self), FALSE);
  MutexGuard guard(&self->priv->lock);
  // Only an exact match of the time removes a point.
  return self->priv->points.erase(timestamp) > 0;
}

void pmf_interpolation_control_source_unset_all(PmfInterpolationControlSource *self) {
  g_return_if_fail(PMF_IS_INTERPOLATION_CONTROL_SOURCE(self));
  MutexGuard guard(&self->priv->lock);
  // The source stays bound and keeps its mode, but value requests fail until a new point is set.
  self->priv->points.clear();
}

guint pmf_interpolation_control_source_get_count(PmfInterpolationControlSource *self) {
  g_return_val_if_fail(PMF_IS_INTERPOLATION_CONTROL_SOURCE(self), 0);
  MutexGuard guard(&self->priv->lock);
  return static_cast<guint>(self->priv->points.size());
}
