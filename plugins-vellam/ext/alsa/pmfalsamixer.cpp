// The controls of an ALSA mixer device as mixer tracks.

#include "plugins-vellam/ext/alsa/pmfalsamixer.h"

#include "plugins-vellam/ext/alsa/pmfalsa.h"
#include "plugins-vellam/ext/alsa/pmfalsamixeroptions.h"

#include <cstring>

// Turns the simple controls of an ALSA mixer into mixer tracks and carries volume, switch and
// option changes to the device. open loads the controls and builds the track list once. For volume
// and switch tracks, a map leads from the track back to its control, direction and channels, and
// the setters and getters start with that lookup. Options tracks hold their control themselves and
// are not in the map. The controls belong to the mixer handle, so tracks are usable only as long
// as the Mixer lives.
#define PMF_CAT_DEFAULT alsa_debug

namespace pmf::alsa {

Mixer *Mixer::open(PmfElement *element, const char *device) {
  auto *mixer = new Mixer();
  int err = snd_mixer_open(&mixer->handle_, 0);
  // The steps depend on each other, so the first error skips the rest. Deleting the half-built
  // object closes the handle if it was opened.
  if (err >= 0 && (err = snd_mixer_attach(mixer->handle_, device)) >= 0 &&
      (err = snd_mixer_selem_register(mixer->handle_, nullptr, nullptr)) >= 0)
    err = snd_mixer_load(mixer->handle_);
  if (err < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ_WRITE, (NULL),
                      ("Failed to open alsa mixer device '%s': %s", device, snd_strerror(err)));
    delete mixer;
    return nullptr;
  }
  mixer->add_tracks();
  return mixer;
}

Mixer::~Mixer() {
  // The tracks go before the handle, because their controls are freed when it is closed.
  g_list_free_full(tracks_, g_object_unref);
  if (handle_)
    snd_mixer_close(handle_);
}

void Mixer::add_tracks() {
  gint track_num = 0;
  for (snd_mixer_elem_t *element = snd_mixer_first_elem(handle_); element;
       element = snd_mixer_elem_next(element)) {
    if (!snd_mixer_selem_is_active(element))
      continue;
    if (snd_mixer_selem_is_enumerated(element)) {
      // A control that cannot be read offers no track.
      if (PmfMixerTrack *options = pmf_alsa_mixer_options_new(element, track_num))
        tracks_ = g_list_append(tracks_, options);
      // The number advances even if no options track could be made, so the numbers of later
      // controls do not depend on it.
      ++track_num;
      continue;
    }
    // A control with both directions gives two tracks: if it is the first active one, playback is
    // number 0 and capture number 1.
    if (snd_mixer_selem_has_playback_volume(element) ||
        snd_mixer_selem_has_playback_switch(element))
      add_track(element, false, track_num++);
    if (snd_mixer_selem_has_capture_volume(element) || snd_mixer_selem_has_capture_switch(element))
      add_track(element, true, track_num++);
  }
}

void Mixer::add_track(snd_mixer_elem_t *element, bool capture, gint track_num) {
  const char *name = snd_mixer_selem_get_name(element);
  auto *track = static_cast<PmfMixerTrack *>(
      g_object_new(PMF_TYPE_MIXER_TRACK, "untranslated-label", name, "index",
                   snd_mixer_selem_get_index(element), nullptr));
  // Any label set during construction is freed before it is replaced by the control's name.
  g_free(track->label);
  track->label = g_strdup(name);
  Binding binding{element, capture, {}};
  const bool has_volume = capture ? snd_mixer_selem_has_capture_volume(element)
                                  : snd_mixer_selem_has_playback_volume(element);
  if (has_volume) {
    // The channels present are collected in id order, and this order defines the volume arrays:
    // for a control with front left and front right, volumes[0] is left and volumes[1] is right.
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
      const auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
      if (capture ? snd_mixer_selem_has_capture_channel(element, channel)
                  : snd_mixer_selem_has_playback_channel(element, channel))
        binding.channels.push_back(channel);
    }
    // Volumes stay in the device's own units, and the track's limits tell the caller which range
    // applies.
    long min = 0, max = 0;
    if (capture)
      snd_mixer_selem_get_capture_volume_range(element, &min, &max);
    else
      snd_mixer_selem_get_playback_volume_range(element, &min, &max);
    track->min_volume = static_cast<gint>(min);
    track->max_volume = static_cast<gint>(max);
  }
  // A track with only a switch has no channels, so set_volume and get_volume do nothing for it.
  track->num_channels = static_cast<gint>(binding.channels.size());
  int flags = capture ? PMF_MIXER_TRACK_INPUT : PMF_MIXER_TRACK_OUTPUT;
  if (!capture && strcmp(name, "Master") == 0)
    flags |= PMF_MIXER_TRACK_MASTER;
  track->flags = static_cast<PmfMixerTrackFlags>(flags);
  // Must follow the assignment of flags, since it changes only the mute and record bits and keeps
  // the others.
  update_flags(track, binding);
  PMF_DEBUG("track %d: %s, %s, %d channels", track_num, name, capture ? "capture" : "playback",
            track->num_channels);
  bindings_[track] = binding;
  tracks_ = g_list_append(tracks_, track);
}

// Both bits are cleared first, so a switch that is absent or cannot be read leaves them off. The
// front left channel stands for the whole control.
void Mixer::update_flags(PmfMixerTrack *track, const Binding &binding) {
  int flags = track->flags & ~(PMF_MIXER_TRACK_MUTE | PMF_MIXER_TRACK_RECORD);
  int on = 1;
  if (binding.capture) {
    if (snd_mixer_selem_has_capture_switch(binding.element) &&
        snd_mixer_selem_get_capture_switch(binding.element, SND_MIXER_SCHN_FRONT_LEFT, &on) >= 0 &&
        on)
      flags |= PMF_MIXER_TRACK_RECORD;
  } else if (snd_mixer_selem_has_playback_switch(binding.element) &&
             snd_mixer_selem_get_playback_switch(binding.element, SND_MIXER_SCHN_FRONT_LEFT, &on) >=
                 0 &&
             !on) {
    flags |= PMF_MIXER_TRACK_MUTE;
  }
  track->flags = static_cast<PmfMixerTrackFlags>(flags);
}

void Mixer::set_volume(PmfMixerTrack *track, const gint *volumes) {
  const auto it = bindings_.find(track);
  // Tracks without a binding, such as options tracks, are ignored.
  if (it == bindings_.end())
    return;
  const Binding &b = it->second;
  for (size_t i = 0; i < b.channels.size(); ++i) {
    if (b.capture)
      snd_mixer_selem_set_capture_volume(b.element, b.channels[i], volumes[i]);
    else
      snd_mixer_selem_set_playback_volume(b.element, b.channels[i], volumes[i]);
  }
}

void Mixer::get_volume(PmfMixerTrack *track, gint *volumes) {
  const auto it = bindings_.find(track);
  if (it == bindings_.end())
    return;
  const Binding &b = it->second;
  for (size_t i = 0; i < b.channels.size(); ++i) {
    long value = 0;
    if (b.capture)
      snd_mixer_selem_get_capture_volume(b.element, b.channels[i], &value);
    else
      snd_mixer_selem_get_playback_volume(b.element, b.channels[i], &value);
    volumes[i] = static_cast<gint>(value);
  }
}

void Mixer::set_mute(PmfMixerTrack *track, bool mute) {
  const auto it = bindings_.find(track);
  if (it == bindings_.end() || it->second.capture ||
      !snd_mixer_selem_has_playback_switch(it->second.element))
    return;
  // The playback switch is on when sound passes, so muting writes 0. The flags are then read back
  // from the control, so they show what it reports and not what was asked for.
  snd_mixer_selem_set_playback_switch_all(it->second.element, mute ? 0 : 1);
  update_flags(track, it->second);
}

void Mixer::set_record(PmfMixerTrack *track, bool record) {
  const auto it = bindings_.find(track);
  if (it == bindings_.end() || !it->second.capture ||
      !snd_mixer_selem_has_capture_switch(it->second.element))
    return;
  snd_mixer_selem_set_capture_switch_all(it->second.element, record ? 1 : 0);
  update_flags(track, it->second);
}

void Mixer::set_option(PmfMixerOptions *options, const gchar *value) {
  auto *alsa_options = PMF_ALSA_MIXER_OPTIONS(options);
  guint item = 0;
  // The position in the list is used as the control's item number, so the values must be in the
  // control's item order.
  for (GList *v = options->values; v; v = v->next, ++item) {
    if (g_strcmp0(static_cast<const gchar *>(v->data), value) == 0) {
      snd_mixer_selem_set_enum_item(alsa_options->element, SND_MIXER_SCHN_FRONT_LEFT, item);
      return;
    }
  }
  PMF_WARNING("no option \"%s\" on %s", value, PMF_MIXER_TRACK(options)->label);
}

const gchar *Mixer::get_option(PmfMixerOptions *options) {
  unsigned item = 0;
  if (snd_mixer_selem_get_enum_item(PMF_ALSA_MIXER_OPTIONS(options)->element,
                                    SND_MIXER_SCHN_FRONT_LEFT, &item) < 0)
    return nullptr;
  // An item number beyond the end of the list gives NULL. The string still belongs to the options
  // track.
  return static_cast<const gchar *>(g_list_nth_data(options->values, item));
}

}  // namespace pmf::alsa
