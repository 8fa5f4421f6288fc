// The oss4mixer's slider tracks.
#include "plugins-oskel/sys/oss4/pmfoss4mixerslider.h"

#include <utility>

#include "plugins-oskel/sys/oss4/pmfoss4audio.h"

// Turns a volume control into a mixer track, translating between the single integer the device
// holds and a left/right pair with pack and unpack. slider_new takes the channel count from the
// control type and hands the track out once a first read of the volume has worked. Muting goes to
// the partner control when mc->mute is set; otherwise the device is written 0 and slider->volumes
// carries the levels until the slider is unmuted. The mute flag therefore decides whether the
// current volume is on the device or in the slider, and it has to change together with the device.
#define PMF_CAT_DEFAULT pmf_oss4mixer_debug

G_DEFINE_TYPE(PmfOss4MixerSlider, pmf_oss4_mixer_slider, PMF_TYPE_MIXER_TRACK)

namespace {

// The binding is a plain C++ object that GObject does not free; deleting it gives up this track's
// share of the control tree.
void slider_finalize(GObject *object) noexcept {
  delete PMF_OSS4_MIXER_SLIDER(object)->binding;
  G_OBJECT_CLASS(pmf_oss4_mixer_slider_parent_class)->finalize(object);
}

// Channels of a slider control type; 0 for a type that is no slider.
int channels_of(int type) {
  // These cases must match those of unpack and pack: slider_new refuses a type that gives 0 here,
  // which keeps such a type from reaching their default branches.
  switch (type) {
    case 4:   // mono 0-255
    case 17:  // mono, 31-bit range
    case 19:  // mono 0-32767
      return 1;
    case 5:   // stereo 0-255
    case 20:  // stereo 0-32767
      return 2;
    default:
      return 0;
  }
}

// The control's value |v| as volumes (left, right); other types leave |volumes| alone.
void unpack(int type, int v, gint *volumes) {
  switch (type) {
    case 4:
      volumes[0] = v & 0xff;
      break;
    case 5:
      volumes[0] = v & 0xff;
      volumes[1] = (v >> 8) & 0xff;
      break;
    case 17:
      volumes[0] = v;
      break;
    case 19:
      volumes[0] = v & 0xffff;
      break;
    case 20:
      volumes[0] = v & 0xffff;
      // The shift is unsigned so that a set top bit is not copied downwards: 0xffff0000 gives a
      // right volume of 65535, where a signed shift would give -1.
      volumes[1] = gint(guint(v) >> 16);
      break;
    default:
      g_critical("file %s: line %d (%s): should not be reached", __FILE__, __LINE__, G_STRFUNC);
      break;
  }
}

// Inverse of unpack, with left in the low bits and right above it. For type 5, left 200 and right
// 100 become 25600 | 200 = 25800.
int pack(int type, const gint *volumes) {
  switch (type) {
    case 4:
    case 17:
    case 19:
      return volumes[0];
    case 5:
      return ((volumes[1] << 8) & 0xffff) | (volumes[0] & 0xff);
    case 20:
      return int((guint(volumes[1]) << 16) | guint(volumes[0] & 0xffff));
    default:
      g_critical("file %s: line %d (%s): should not be reached", __FILE__, __LINE__, G_STRFUNC);
      return 0;
  }
}

PmfOss4MixerControl *control_of(PmfOss4MixerSlider *slider) {
  return slider->binding->mc;
}

bool has_flag(PmfOss4MixerSlider *slider, PmfMixerTrackFlags flag) {
  return (PMF_MIXER_TRACK(slider)->flags & flag) != 0;
}

void set_flag(PmfOss4MixerSlider *slider, PmfMixerTrackFlags flag, bool on) {
  PmfMixerTrack *track = PMF_MIXER_TRACK(slider);
  track->flags = PmfMixerTrackFlags(on ? (track->flags | flag) : (track->flags & ~flag));
}

}  // namespace

static void pmf_oss4_mixer_slider_class_init(PmfOss4MixerSliderClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = slider_finalize;
}

static void pmf_oss4_mixer_slider_init(PmfOss4MixerSlider *) {}

namespace pmf::oss4 {

PmfMixerTrack *slider_new(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc,
                          std::shared_ptr<MixerControls> tree) {
  const int channels = channels_of(mc->mixext.type);
  if (channels == 0) {
    g_critical("file %s: line %d (%s): should not be reached", __FILE__, __LINE__, G_STRFUNC);
    return nullptr;
  }
  auto *slider = static_cast<PmfOss4MixerSlider *>(new_track(PMF_TYPE_OSS4_MIXER_SLIDER, mc));
  slider->binding = new TrackBinding{mixer, mc, std::move(tree)};
  PmfMixerTrack *track = PMF_MIXER_TRACK(slider);
  track->num_channels = channels;
  track->min_volume = 0;
  track->max_volume = mc->mixext.maxvalue;
  PMF_LOG_OBJECT(mixer, "min=%d, max=%d, channels=%d", track->min_volume, track->max_volume,
                 channels);
  gint volumes[2] = {0, 0};
  if (!slider_get_volume(mixer, slider, volumes)) {
    PMF_WARNING_OBJECT(mixer, "failed to read volume, returning NULL");
    // Dropping the one reference runs slider_finalize, which also frees the binding made above.
    g_object_unref(slider);
    return nullptr;
  }
  return track;
}

bool slider_get_volume(PmfOss4Mixer *mixer, PmfOss4MixerSlider *slider, gint *volumes) {
  PmfOss4MixerControl *mc = control_of(slider);
  const int channels = PMF_MIXER_TRACK(slider)->num_channels;
  // Muted without a partner, the control holds 0: the volumes are the ones saved.
  if (has_flag(slider, PMF_MIXER_TRACK_MUTE) && !mc->mute) {
    for (int i = 0; i < channels; i++)
      volumes[i] = slider->volumes[i];
    return true;
  }
  int v = 0;
  if (!get_control_val(mixer, mc, &v))
    return false;
  unpack(mc->mixext.type, v, volumes);
  if (channels == 1)
    PMF_LOG_OBJECT(mixer, "volume: mono=%d", volumes[0]);
  else
    PMF_LOG_OBJECT(mixer, "volume: left=%d, right=%d", volumes[0], volumes[1]);
  return true;
}

bool slider_set_volume(PmfOss4Mixer *mixer, PmfOss4MixerSlider *slider, const gint *volumes) {
  PmfOss4MixerControl *mc = control_of(slider);
  const int channels = PMF_MIXER_TRACK(slider)->num_channels;
  // Writing a level to a control muted by a 0 would make it sound again, so the level is just
  // stored. Muted at 50 and set to 80, the device stays at 0 and unmuting later writes 80.
  const bool held_back = has_flag(slider, PMF_MIXER_TRACK_MUTE) && !mc->mute &&
                         !has_flag(slider, PMF_MIXER_TRACK_NO_MUTE);
  if (!held_back) {
    if (channels == 1)
      PMF_LOG_OBJECT(mixer, "mono=%d", volumes[0]);
    else
      PMF_LOG_OBJECT(mixer, "left=%d, right=%d", volumes[0], volumes[1]);
    if (!set_control_val(mixer, mc, pack(mc->mixext.type, volumes)))
      return false;
  }
  for (int i = 0; i < channels; i++)
    slider->volumes[i] = volumes[i];
  return true;
}

bool slider_set_mute(PmfOss4Mixer *mixer, PmfOss4MixerSlider *slider, bool mute) {
  if (has_flag(slider, PMF_MIXER_TRACK_NO_MUTE))
    return true;
  PmfOss4MixerControl *mc = control_of(slider);
  bool written;
  if (mc->mute) {
    written = set_control_val(mixer, mc->mute, mute ? 1 : 0);
  } else if (mute) {
    // The levels must be saved before the 0 is written. If the slider is already muted this copies
    // the saved levels onto themselves, so a second mute does not replace them with 0.
    slider_get_volume(mixer, slider, slider->volumes);
    written = set_control_val(mixer, mc, 0);
  } else {
    written = set_control_val(mixer, mc, pack(mc->mixext.type, slider->volumes));
  }
  // The flag follows the device: a refused write leaves the slider as it was.
  if (written)
    set_flag(slider, PMF_MIXER_TRACK_MUTE, mute);
  return written;
}

void slider_collect_changes(PmfOss4Mixer *, PmfOss4MixerSlider *slider,
                            std::vector<MixerNotice> &notices) {
  PmfOss4MixerControl *mc = control_of(slider);
  PmfMixerTrack *track = PMF_MIXER_TRACK(slider);
  if (mc->mute && mc->mute->changed)
    add_notice(notices, MixerNotice::Kind::kMute, track).mute = mc->mute->last_val != 0;
  if (!mc->changed)
    return;
  MixerNotice &notice = add_notice(notices, MixerNotice::Kind::kVolume, track);
  unpack(mc->mixext.type, mc->last_val, notice.volumes);
  // Without a partner, silence on the device is what stands for mute: a stereo value of 0 and 0
  // sets the flag, while 0 and 30 clears it.
  if (!mc->mute) {
    bool silent = true;
    for (int i = 0; i < track->num_channels; i++)
      silent = silent && notice.volumes[i] == 0;
    set_flag(slider, PMF_MIXER_TRACK_MUTE, silent);
  }
}

}  // namespace pmf::oss4
