// Slaving a clock to a master: periodic sampling of both clocks, the window of samples, and
// recalibration from the line fitted through them.

#include <pmf/pmfclock.h>

#include <pmf/pmfclock_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <utility>

#define PMF_CAT_DEFAULT pmf::detail::clock_debug

namespace {

// Empties the window. Called with the slave lock held.
void restart_window(PmfClockPrivate *priv) PMF_REQUIRES(priv->slave_lock) {
  priv->window.assign(static_cast<std::size_t>(priv->window_size), {});
  priv->next = 0;
  priv->filling = true;
}

// Runs in the master's thread every "timeout": samples the slave's internal time against
// the master's time. |data| is a weak reference to the slave, so that a slave that is
// going away is not kept alive by its master.
gboolean sample_master(PmfClock *master, PmfClockTime, PmfClockID, gpointer data) noexcept {
  auto *weak = static_cast<GWeakRef *>(data);
  pmf::ObjectRef<PmfClock> slave(pmf::kAdopt, static_cast<PmfClock *>(g_weak_ref_get(weak)));
  if (!slave)
    return TRUE;
  const PmfClockTime slave_time = pmf_clock_get_internal_time(slave.get());
  const PmfClockTime master_time = pmf_clock_get_time(master);
  gdouble r_squared = 0.0;
  if (pmf_clock_add_observation(slave.get(), slave_time, master_time, &r_squared))
    PMF_LOG_OBJECT(slave.get(), "recalibrated from master %p, r squared %f", master, r_squared);
  return TRUE;
}

void free_weak_ref(gpointer data) noexcept {
  auto *weak = static_cast<GWeakRef *>(data);
  g_weak_ref_clear(weak);
  g_free(weak);
}

// Starts sampling |master| for |clock| every |interval|; returns the sampling id.
PmfClockID start_sampling(PmfClock *clock, PmfClock *master, PmfClockTime interval) {
  PmfClockID id = pmf_clock_new_periodic_id(master, pmf_clock_get_time(master), interval);
  auto *weak = g_new0(GWeakRef, 1);
  g_weak_ref_init(weak, clock);
  if (pmf_clock_id_wait_async_full(id, sample_master, weak, free_weak_ref) != PMF_CLOCK_OK)
    PMF_WARNING_OBJECT(clock, "cannot sample master %p: it cannot wait asynchronously", master);
  return id;
}

}  // namespace

namespace pmf::detail {

void set_window(PmfClock *clock, std::optional<int> size, std::optional<int> threshold) {
  PmfClockPrivate *priv = clock->priv;
  pmf::MutexGuard guard(&priv->slave_lock);
  if (size)
    priv->window_size = *size;
  if (threshold)
    priv->window_threshold = *threshold;
  priv->window_threshold = std::min(priv->window_threshold, priv->window_size);
  restart_window(priv);
}

void replace_master(PmfClock *clock, PmfClock *master) {
  PmfClockPrivate *priv = clock->priv;
  {
    pmf::MutexGuard guard(&priv->slave_lock);
    restart_window(priv);
  }
  PmfClockTime interval;
  {
    pmf::MutexGuard guard(pmf::object_lock(clock));
    interval = priv->locked.get(clock).timeout;
  }
  // Sampling is scheduled before it is published, so that a concurrent change of master
  // always finds and unschedules it.
  PmfClockID sampling = master ? start_sampling(clock, master, interval) : nullptr;
  pmf::ObjectRef<PmfClock> old_master;
  PmfClockID old_sampling;
  {
    pmf::MutexGuard guard(pmf::object_lock(clock));
    old_master.reset(
        std::exchange(priv->locked.get(clock).master,
                      master ? static_cast<PmfClock *>(pmf_object_ref(master)) : nullptr));
    old_sampling = std::exchange(priv->locked.get(clock).sampling_id, sampling);
  }
  if (old_sampling) {
    pmf_clock_id_unschedule(old_sampling);
    pmf_clock_id_unref(old_sampling);
  }
}

}  // namespace pmf::detail

gboolean pmf_clock_set_master(PmfClock *clock, PmfClock *master) {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), FALSE);
  g_return_val_if_fail(master == nullptr || PMF_IS_CLOCK(master), FALSE);

  {
    pmf::MutexGuard guard(pmf::object_lock(clock));
    if (!PMF_OBJECT_FLAG_IS_SET(clock, PMF_CLOCK_FLAG_CAN_SET_MASTER)) {
      PMF_DEBUG_OBJECT(clock, "cannot be slaved to a master clock");
      return FALSE;
    }
  }
  if (master == clock) {
    PMF_DEBUG_OBJECT(clock, "cannot be its own master");
    return FALSE;
  }
  PMF_DEBUG_OBJECT(clock, "slaving to master %p", master);
  pmf::detail::replace_master(clock, master);
  return TRUE;
}

PmfClock *pmf_clock_get_master(PmfClock *clock) {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), nullptr);

  pmf::MutexGuard guard(pmf::object_lock(clock));
  PmfClock *master = clock->priv->locked.get(clock).master;
  return master ? static_cast<PmfClock *>(pmf_object_ref(master)) : nullptr;
}

gboolean pmf_clock_add_observation(PmfClock *clock, PmfClockTime slave, PmfClockTime master,
                                   gdouble *r_squared) {
  g_return_val_if_fail(PMF_IS_CLOCK(clock), FALSE);
  g_return_val_if_fail(PMF_CLOCK_TIME_IS_VALID(slave), FALSE);
  g_return_val_if_fail(PMF_CLOCK_TIME_IS_VALID(master), FALSE);

  PmfClockPrivate *priv = clock->priv;
  // Held while calibrating too, so that concurrent observations calibrate in their order.
  pmf::MutexGuard guard(&priv->slave_lock);
  priv->window[priv->next] = {slave, master};
  if (++priv->next == priv->window.size()) {
    priv->next = 0;
    priv->filling = false;
  }
  const std::size_t count = priv->filling ? priv->next : priv->window.size();
  if (count < static_cast<std::size_t>(priv->window_threshold))
    return FALSE;

  const auto fit = pmf::detail::fit_line(std::span(priv->window.data(), count));
  if (!fit) {
    PMF_DEBUG_OBJECT(clock, "no calibration from %zu samples", count);
    return FALSE;
  }
  pmf_clock_set_calibration(clock, fit->internal, fit->external, fit->rate_num, fit->rate_denom);
  if (r_squared)
    *r_squared = fit->r_squared;
  return TRUE;
}
