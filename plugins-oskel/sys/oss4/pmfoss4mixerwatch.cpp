// The oss4mixer's watch thread: while the mixer is open it asks the driver every half second
// (or at once when woken) whether its modify counter moved, reads the controls again when it
// did, and posts the tracks' notifications with no lock held.
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "plugins-oskel/sys/oss4/pmfoss4audio.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerenum.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerprivate.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerslider.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerswitch.h"

#define PMF_CAT_DEFAULT pmf_oss4mixer_debug

namespace pmf::oss4 {

namespace {

constexpr gint64 kWatchPeriodUs = 500000;

// Posts the mixer-changed notification asked for, dropping the lock meanwhile.
void post_changed(PmfOss4Mixer *mixer) PMF_REQUIRES(pmf::object_lock(mixer)) {
  if (!std::exchange(mixer->changed_pending, FALSE))
    return;
  pmf::object_lock(mixer)->unlock();
  pmf_mixer_mixer_changed(reinterpret_cast<PmfMixer *>(mixer));
  pmf::object_lock(mixer)->lock();
}

// Reads every used control again; false when one has disappeared (the mixer changed).
bool read_values(PmfOss4Mixer *mixer, MixerControls &controls)
    PMF_REQUIRES(pmf::object_lock(mixer)) {
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    PmfOss4MixerControl *mc = it->get();
    mc->changed = mc->list_changed = false;
    if (!mc->used || mc->mixext.type == 0 || mc->mixext.type == 1)
      continue;
    if (mc->mixext.type == 3 && mc->enum_version != 0 && update_enum_list(mixer, mc))
      mc->list_changed = true;
    oss_mixer_value mv;
    memset(&mv, 0, sizeof mv);
    mv.dev = mc->mixext.dev;
    mv.ctrl = mc->mixext.ctrl;
    mv.timestamp = mc->mixext.timestamp;
    if (ioctl(mixer->fd, SNDCTL_MIX_READ, &mv) < 0) {
      const int err = errno;
      if (err == EFAULT || err == EIDRM) {
        PMF_DEBUG_OBJECT(mixer, "%s has disappeared", control_name(mc).c_str());
        return false;
      }
      PMF_WARNING_OBJECT(mixer, "MIX_READ failed: %s", g_strerror(err));
      continue;
    }
    if (mv.value != mc->last_val) {
      mc->last_val = mv.value;
      PMF_LOG_OBJECT(mixer, "%s changed value to %u 0x%08x", control_name(mc).c_str(),
                     guint(mv.value), guint(mv.value));
      mc->changed = true;
    }
  }
  return true;
}

// One cycle: nothing unless the driver's modify counter moved.
void watch_cycle(PmfOss4Mixer *mixer) PMF_REQUIRES(pmf::object_lock(mixer)) {
  oss_mixerinfo mi;
  memset(&mi, 0, sizeof mi);
  mi.dev = -1;
  if (ioctl(mixer->fd, SNDCTL_MIXERINFO, &mi) < 0) {
    PMF_WARNING_OBJECT(mixer, "MIXERINFO failed: %s", g_strerror(errno));
    return;
  }
  if (mi.modify_counter == mixer->modify_counter)
    return;
  PMF_LOG_OBJECT(mixer, "mixer interface or control changed");
  mixer->modify_counter = mi.modify_counter;
  // The tree of the current tracks; the tracks keep it alive while the lock is dropped.
  const std::shared_ptr<MixerControls> controls = mixer->priv->controls;
  if (!controls)
    return;
  if (!read_values(mixer, *controls)) {
    // Once per track list, as a failed control access does.
    mixer_changed_locked(mixer);
    post_changed(mixer);
    return;
  }
  std::vector<MixerNotice> notices;
  for (GList *l = mixer->tracks; l; l = l->next) {
    if (PMF_IS_OSS4_MIXER_SLIDER(l->data))
      slider_collect_changes(mixer, PMF_OSS4_MIXER_SLIDER(l->data), notices);
    else if (PMF_IS_OSS4_MIXER_SWITCH(l->data))
      switch_collect_changes(mixer, PMF_OSS4_MIXER_SWITCH(l->data), notices);
    else if (PMF_IS_OSS4_MIXER_ENUM(l->data))
      enum_collect_changes(mixer, PMF_OSS4_MIXER_ENUM(l->data), notices);
  }
  if (notices.empty())
    return;
  pmf::object_lock(mixer)->unlock();
  post_notices(mixer, std::move(notices));
  pmf::object_lock(mixer)->lock();
}

gpointer watch_thread(gpointer data) noexcept {
  auto *mixer = static_cast<PmfOss4Mixer *>(data);
  PmfOss4MixerPrivate *priv = mixer->priv;
  PMF_DEBUG_OBJECT(mixer, "watch thread running");
  pmf::object_lock(mixer)->lock();
  while (!priv->watch_shutdown) {
    watch_cycle(mixer);
    if (priv->watch_shutdown)
      break;
    g_cond_wait_until(&priv->watch_cond, PMF_OBJECT_GET_LOCK(mixer),
                      g_get_monotonic_time() + kWatchPeriodUs);
  }
  pmf::object_lock(mixer)->unlock();
  PMF_DEBUG_OBJECT(mixer, "watch thread done");
  pmf_object_unref(mixer);
  return nullptr;
}

}  // namespace

void wake_up_watch_task(PmfOss4Mixer *mixer) {
  PMF_LOG_OBJECT(mixer, "signalling watch thread to wake up");
  g_cond_signal(&mixer->priv->watch_cond);
}

void start_watch_thread(PmfOss4Mixer *mixer) {
  PmfOss4MixerPrivate *priv = mixer->priv;
  {
    pmf::MutexGuard guard(pmf::object_lock(mixer));
    priv->watch_shutdown = false;
  }
  GError *error = nullptr;
  pmf_object_ref(mixer);
  priv->watch_thread = g_thread_try_new("oss4mixer-watch", watch_thread, mixer, &error);
  if (!priv->watch_thread) {
    PMF_ERROR_OBJECT(mixer, "Could not create watch thread: %s", error->message);
    g_error_free(error);
    pmf_object_unref(mixer);
  }
}

void stop_watch_thread(PmfOss4Mixer *mixer) {
  PmfOss4MixerPrivate *priv = mixer->priv;
  if (!priv->watch_thread)
    return;
  {
    pmf::MutexGuard guard(pmf::object_lock(mixer));
    priv->watch_shutdown = true;
    PMF_DEBUG_OBJECT(mixer, "signalling watch thread to stop");
    g_cond_signal(&priv->watch_cond);
  }
  PMF_DEBUG_OBJECT(mixer, "waiting for watch thread to join");
  g_thread_join(std::exchange(priv->watch_thread, nullptr));
  PMF_DEBUG_OBJECT(mixer, "watch thread stopped");
}

}  // namespace pmf::oss4
