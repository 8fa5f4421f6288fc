// PmfOss4MixerSlider: an oss4mixer track for a volume control of one or two channels, muted
// through its mute partner control when it has one, else by writing 0 and restoring the saved
// volumes. Every function is called with the mixer's object lock held.
#pragma once

#include <pmf/interfaces/mixertrack.h>

#include "plugins-oskel/sys/oss4/pmfoss4mixertrack.h"

G_BEGIN_DECLS

#define PMF_TYPE_OSS4_MIXER_SLIDER (pmf_oss4_mixer_slider_get_type())
#define PMF_OSS4_MIXER_SLIDER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OSS4_MIXER_SLIDER, PmfOss4MixerSlider))
#define PMF_IS_OSS4_MIXER_SLIDER(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OSS4_MIXER_SLIDER))

typedef struct _PmfOss4MixerSlider {
  PmfMixerTrack mixer_track;

  /*< private >*/
  pmf::oss4::TrackBinding *binding;
  gint volumes[2]; /* saved while muted without a mute partner */
} PmfOss4MixerSlider;

typedef struct _PmfOss4MixerSliderClass {
  PmfMixerTrackClass mixer_track_class;
} PmfOss4MixerSliderClass;

GType pmf_oss4_mixer_slider_get_type(void);

G_END_DECLS

namespace pmf::oss4 {

// A slider for |mc| (transfer full), or nullptr when its type is no slider or its volume cannot
// be read.
PmfMixerTrack *slider_new(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc,
                          std::shared_ptr<MixerControls> tree)
    PMF_REQUIRES(pmf::object_lock(mixer));
bool slider_get_volume(PmfOss4Mixer *mixer, PmfOss4MixerSlider *slider, gint *volumes)
    PMF_REQUIRES(pmf::object_lock(mixer));
bool slider_set_volume(PmfOss4Mixer *mixer, PmfOss4MixerSlider *slider, const gint *volumes)
    PMF_REQUIRES(pmf::object_lock(mixer));
bool slider_set_mute(PmfOss4Mixer *mixer, PmfOss4MixerSlider *slider, bool mute)
    PMF_REQUIRES(pmf::object_lock(mixer));
// The notices of one watch cycle (the partner's mute, the control's volume).
void slider_collect_changes(PmfOss4Mixer *mixer, PmfOss4MixerSlider *slider,
                            std::vector<MixerNotice> &notices)
    PMF_REQUIRES(pmf::object_lock(mixer));

}  // namespace pmf::oss4
