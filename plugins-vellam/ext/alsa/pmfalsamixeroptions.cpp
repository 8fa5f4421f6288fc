// PmfAlsaMixerOptions: an enumerated ALSA control as a mixer options track.

#include "plugins-vellam/ext/alsa/pmfalsamixeroptions.h"

#include "plugins-vellam/ext/alsa/pmfalsa.h"

// Builds a mixer track from an enumerated ALSA control by copying its name, index and item names,
// so that only the stored element pointer still depends on the ALSA mixer.
#define PMF_CAT_DEFAULT alsa_debug

G_DEFINE_TYPE(PmfAlsaMixerOptions, pmf_alsa_mixer_options, PMF_TYPE_MIXER_OPTIONS)

static void pmf_alsa_mixer_options_class_init(PmfAlsaMixerOptionsClass *) {}

static void pmf_alsa_mixer_options_init(PmfAlsaMixerOptions *) {}

PmfMixerTrack *pmf_alsa_mixer_options_new(snd_mixer_elem_t *element, gint track_num) {
  const char *name = snd_mixer_selem_get_name(element);
  const guint index = snd_mixer_selem_get_index(element);
  PMF_LOG("[%s,%u]", name, index);

  auto *options = static_cast<PmfAlsaMixerOptions *>(g_object_new(
      PMF_TYPE_ALSA_MIXER_OPTIONS, "untranslated-label", name, "index", index, nullptr));
  options->track_num = track_num;
  PmfMixerTrack *track = PMF_MIXER_TRACK(options);
  // Construction may already have set a label, and g_free accepts null if it has not.
  g_free(track->label);
  track->label = g_strdup(name);
  track->flags = static_cast<PmfMixerTrackFlags>(0);
  track->num_channels = 0;
  options->element = element;

  const int items = snd_mixer_selem_get_enum_items(element);
  // Appending keeps each list position equal to the ALSA item number; a count of zero or below
  // leaves the list empty.
  for (int i = 0; i < items; ++i) {
    char item_name[256];
    if (snd_mixer_selem_get_enum_item_name(element, static_cast<unsigned>(i), 255, item_name) < 0) {
      // One unreadable name discards the whole track, so a returned list has no gaps.
      g_object_unref(options);
      return nullptr;
    }
    options->parent.values = g_list_append(options->parent.values, g_strdup(item_name));
  }
  return track;
}
