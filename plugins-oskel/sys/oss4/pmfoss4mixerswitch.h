// PmfOss4MixerSwitch: an oss4mixer track for an on/off or mute control; its mute flag means the
// switch is off (value 0). Every function is called with the mixer's object lock held.
#pragma once

#include <pmf/interfaces/mixertrack.h>

#include "plugins-oskel/sys/oss4/pmfoss4mixertrack.h"

G_BEGIN_DECLS

#define PMF_TYPE_OSS4_MIXER_SWITCH (pmf_oss4_mixer_switch_get_type())
#define PMF_OSS4_MIXER_SWITCH(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OSS4_MIXER_SWITCH, PmfOss4MixerSwitch))
#define PMF_IS_OSS4_MIXER_SWITCH(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OSS4_MIXER_SWITCH))

typedef struct _PmfOss4MixerSwitch {
  PmfMixerTrack mixer_track;

  /*< private >*/
  pmf::oss4::TrackBinding *binding;
} PmfOss4MixerSwitch;

typedef struct _PmfOss4MixerSwitchClass {
  PmfMixerTrackClass mixer_track_class;
} PmfOss4MixerSwitchClass;

GType pmf_oss4_mixer_switch_get_type(void);

G_END_DECLS

namespace pmf::oss4 {

// A switch for |mc| (transfer full), or nullptr when its value cannot be read.
PmfMixerTrack *switch_new(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc,
                          std::shared_ptr<MixerControls> tree)
    PMF_REQUIRES(pmf::object_lock(mixer));
// Turns the switch off (|disabled|) or on; nothing is written when it already is.
bool switch_set(PmfOss4Mixer *mixer, PmfOss4MixerSwitch *track, bool disabled)
    PMF_REQUIRES(pmf::object_lock(mixer));
// Reads the switch: whether it is off, in *|disabled| and the mute flag.
bool switch_get(PmfOss4Mixer *mixer, PmfOss4MixerSwitch *track, bool *disabled)
    PMF_REQUIRES(pmf::object_lock(mixer));
void switch_collect_changes(PmfOss4Mixer *mixer, PmfOss4MixerSwitch *track,
                            std::vector<MixerNotice> &notices)
    PMF_REQUIRES(pmf::object_lock(mixer));

}  // namespace pmf::oss4
