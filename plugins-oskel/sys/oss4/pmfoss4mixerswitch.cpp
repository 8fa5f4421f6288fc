// The oss4mixer's switch tracks.
#include "plugins-oskel/sys/oss4/pmfoss4mixerswitch.h"

#include <utility>

#include "plugins-oskel/sys/oss4/pmfoss4audio.h"

// Presents an on/off control as a track whose mute flag is the inverse of the device value: 0 sets
// the flag, a positive value clears it. The flag is first set from the device in switch_new and is
// refreshed by switch_get and switch_collect_changes. switch_set relies on it to skip needless
// writes, so a path that learns a new value must update the flag too.
#define PMF_CAT_DEFAULT pmf_oss4mixer_debug

G_DEFINE_TYPE(PmfOss4MixerSwitch, pmf_oss4_mixer_switch, PMF_TYPE_MIXER_TRACK)

namespace {

void switch_finalize(GObject *object) noexcept {
  delete PMF_OSS4_MIXER_SWITCH(object)->binding;
  G_OBJECT_CLASS(pmf_oss4_mixer_switch_parent_class)->finalize(object);
}

// Sets the mute flag, which says the switch is off.
void set_off(PmfOss4MixerSwitch *track, bool off) {
  PmfMixerTrack *t = PMF_MIXER_TRACK(track);
  t->flags = PmfMixerTrackFlags(off ? (t->flags | PMF_MIXER_TRACK_MUTE)
                                    : (t->flags & ~PMF_MIXER_TRACK_MUTE));
}

bool is_off(PmfOss4MixerSwitch *track) {
  return (PMF_MIXER_TRACK(track)->flags & PMF_MIXER_TRACK_MUTE) != 0;
}

}  // namespace

static void pmf_oss4_mixer_switch_class_init(PmfOss4MixerSwitchClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = switch_finalize;
}

static void pmf_oss4_mixer_switch_init(PmfOss4MixerSwitch *) {}

namespace pmf::oss4 {

PmfMixerTrack *switch_new(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc,
                          std::shared_ptr<MixerControls> tree) {
  auto *track = static_cast<PmfOss4MixerSwitch *>(new_track(PMF_TYPE_OSS4_MIXER_SWITCH, mc));
  track->binding = new TrackBinding{mixer, mc, std::move(tree)};
  int value = 0;
  // A negative value counts as a failed read. The unref then runs switch_finalize, which frees the
  // binding.
  if (!get_control_val(mixer, mc, &value) || value < 0) {
    g_object_unref(track);
    return nullptr;
  }
  set_off(track, value == 0);
  return PMF_MIXER_TRACK(track);
}

bool switch_set(PmfOss4Mixer *mixer, PmfOss4MixerSwitch *track, bool disabled) {
  // The comparison is with the cached flag, so no device access happens when the state already
  // matches.
  if (is_off(track) == disabled) {
    PMF_DEBUG_OBJECT(mixer, "switch is already %d, doing nothing", int(disabled));
    return true;
  }
  if (!set_control_val(mixer, track->binding->mc, disabled ? 0 : 1)) {
    PMF_WARNING_OBJECT(mixer, "could not set switch to %d", int(disabled));
    return false;
  }
  // Changed after the write has succeeded; a refused write leaves the flag at the old state, and a
  // repeated call tries again.
  set_off(track, disabled);
  PMF_LOG_OBJECT(mixer, "set switch to %d", int(disabled));
  return true;
}

bool switch_get(PmfOss4Mixer *mixer, PmfOss4MixerSwitch *track, bool *disabled) {
  int value = 0;
  if (!get_control_val(mixer, track->binding->mc, &value) || value < 0) {
    PMF_WARNING_OBJECT(mixer, "could not get switch state");
    return false;
  }
  *disabled = value == 0;
  set_off(track, *disabled);
  return true;
}

void switch_collect_changes(PmfOss4Mixer *, PmfOss4MixerSwitch *track,
                            std::vector<MixerNotice> &notices) {
  // The change mark is read here but not cleared.
  PmfOss4MixerControl *mc = track->binding->mc;
  if (!mc->changed)
    return;
  // The flag follows what another program set, so that a later set compares with the device.
  set_off(track, mc->last_val == 0);
  add_notice(notices, MixerNotice::Kind::kMute, PMF_MIXER_TRACK(track)).mute = mc->last_val == 0;
}

}  // namespace pmf::oss4
