// What the oss4mixer's three track types share: the control a track stands for, within the
// tree that keeps the control alive as long as the track, and the notifications a track
// gathers from one watch cycle, which are posted once the mixer's lock is released.
#pragma once

#include <pmf/interfaces/mixer.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins-oskel/sys/oss4/pmfoss4mixer.h"

namespace pmf::oss4 {

// A track's control. The mixer owns its tracks and outlives them; the tree is shared so that a
// track still held after the mixer built a new list never reads a freed control.
struct TrackBinding {
  PmfOss4Mixer *mixer;
  PmfOss4MixerControl *mc;
  std::shared_ptr<MixerControls> tree;
};

// One mixer notification, holding a reference to its track.
struct MixerNotice {
  enum class Kind { kMute, kVolume, kOption, kOptionsList } kind;
  PmfMixerTrack *track;
  bool mute = false;
  int volumes[2] = {0, 0};
  std::string option;
};

// Adds a notice of |kind| for |track| (a new reference) to |notices| and returns it.
MixerNotice &add_notice(std::vector<MixerNotice> &notices, MixerNotice::Kind kind,
                        PmfMixerTrack *track);

// Posts |notices| in order on |mixer| and releases their tracks. No lock held.
void post_notices(PmfOss4Mixer *mixer, std::vector<MixerNotice> notices)
    PMF_EXCLUDES(pmf::object_lock(mixer));

// The control's name (its driver field, terminated or not).
std::string control_name(const PmfOss4MixerControl *mc);

// A new track of |type| named after |mc| (transfer full).
gpointer new_track(GType type, const PmfOss4MixerControl *mc);

// Whether bit |index| of the control's selectable values is set.
bool value_present(const PmfOss4MixerControl *mc, int index);

}  // namespace pmf::oss4
