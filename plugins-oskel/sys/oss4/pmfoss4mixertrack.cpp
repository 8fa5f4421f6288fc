// What the oss4mixer's track types share.
#include "plugins-oskel/sys/oss4/pmfoss4mixertrack.h"

#include <cstring>

namespace pmf::oss4 {

// Supplies the helpers for naming and creating tracks, testing selectable values and carrying
// notifications. A track gathers notices while the mixer's lock is held; post_notices later sends
// them in the order they were added and drops the track references add_notice took.
std::string control_name(const PmfOss4MixerControl *mc) {
  const char *name = mc->mixext.extname;
  return std::string(name, strnlen(name, sizeof mc->mixext.extname));
}

gpointer new_track(GType type, const PmfOss4MixerControl *mc) {
  return g_object_new(type, "untranslated-label", control_name(mc).c_str(), "index",
                      guint(mc->mixext.ctrl), NULL);
}

bool value_present(const PmfOss4MixerControl *mc, int index) {
  // The limit is the number of bits in enum_present. Within it, index 10 is tested in byte 1 as
  // bit 2.
  if (index < 0 || index >= int(8 * sizeof mc->mixext.enum_present))
    return false;
  return (mc->mixext.enum_present[index / 8] & (1u << (index % 8))) != 0;
}

MixerNotice &add_notice(std::vector<MixerNotice> &notices, MixerNotice::Kind kind,
                        PmfMixerTrack *track) {
  // The returned reference points into the vector, so it must be filled in before another notice
  // is added, which may move the elements.
  MixerNotice &notice = notices.emplace_back();
  notice.kind = kind;
  notice.track = PMF_MIXER_TRACK(g_object_ref(track));
  return notice;
}

void post_notices(PmfOss4Mixer *mixer, std::vector<MixerNotice> notices) {
  auto *iface = reinterpret_cast<PmfMixer *>(mixer);
  for (MixerNotice &notice : notices) {
    switch (notice.kind) {
      case MixerNotice::Kind::kMute:
        pmf_mixer_mute_toggled(iface, notice.track, notice.mute);
        break;
      case MixerNotice::Kind::kVolume:
        pmf_mixer_volume_changed(iface, notice.track, notice.volumes);
        break;
      case MixerNotice::Kind::kOption:
        pmf_mixer_option_changed(iface, PMF_MIXER_OPTIONS(notice.track), notice.option.c_str());
        break;
      case MixerNotice::Kind::kOptionsList:
        pmf_mixer_options_list_changed(iface, PMF_MIXER_OPTIONS(notice.track));
        break;
    }
    // Balances the reference from add_notice, which kept the track alive even if the mixer
    // replaced its list in between.
    g_object_unref(notice.track);
  }
}

}  // namespace pmf::oss4
