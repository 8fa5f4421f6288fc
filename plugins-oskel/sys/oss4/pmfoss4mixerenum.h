// PmfOss4MixerEnum: an oss4mixer track for a control with named values, a PmfMixerOptions
// whose options are the values selectable now. Every function but the class's get_values
// (which takes the mixer's object lock itself) is called with that lock held.
#pragma once

#include <pmf/interfaces/mixeroptions.h>

#include "plugins-oskel/sys/oss4/pmfoss4mixertrack.h"

G_BEGIN_DECLS

#define PMF_TYPE_OSS4_MIXER_ENUM (pmf_oss4_mixer_enum_get_type())
#define PMF_OSS4_MIXER_ENUM(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OSS4_MIXER_ENUM, PmfOss4MixerEnum))
#define PMF_IS_OSS4_MIXER_ENUM(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OSS4_MIXER_ENUM))

typedef struct _PmfOss4MixerEnum {
  PmfMixerOptions mixer_options;

  /*< private >*/
  pmf::oss4::TrackBinding *binding;
  gboolean need_update; /* the cached options must be built again */
} PmfOss4MixerEnum;

typedef struct _PmfOss4MixerEnumClass {
  PmfMixerOptionsClass mixer_options_class;
} PmfOss4MixerEnumClass;

GType pmf_oss4_mixer_enum_get_type(void);

G_END_DECLS

namespace pmf::oss4 {

// An enumeration track for |mc| (transfer full), or nullptr when its value cannot be read.
PmfMixerTrack *enum_new(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc,
                        std::shared_ptr<MixerControls> tree) PMF_REQUIRES(pmf::object_lock(mixer));
bool enum_set_option(PmfOss4Mixer *mixer, PmfOss4MixerEnum *track, const gchar *option)
    PMF_REQUIRES(pmf::object_lock(mixer));
// The current value's name (interned), or nullptr.
const gchar *enum_get_option(PmfOss4Mixer *mixer, PmfOss4MixerEnum *track)
    PMF_REQUIRES(pmf::object_lock(mixer));
void enum_collect_changes(PmfOss4Mixer *mixer, PmfOss4MixerEnum *track,
                          std::vector<MixerNotice> &notices) PMF_REQUIRES(pmf::object_lock(mixer));

}  // namespace pmf::oss4
