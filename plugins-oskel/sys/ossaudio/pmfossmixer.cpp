// The classic OSS mixer device and its tracks.
#include "plugins-oskel/sys/ossaudio/pmfossmixer.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plugins-oskel/sys/ossaudio/pmfosshelper.h"

// Turns the channels of an OSS mixer device into track objects and moves volume, mute and
// recording state between the two. pmf_ossmixer_new opens the device and reads its channel masks,
// the first listing builds the tracks from those masks, and the other calls accept a track from
// that list alone. OSS has no mute of its own here: muting writes volume zero while the track
// keeps the last levels in lvol and rvol, and reads and writes on a muted track touch just those.
// The recording sources live twice, as bits in recdevs and as a flag on the tracks.
#define PMF_CAT_DEFAULT pmf_oss_debug

G_DEFINE_TYPE(PmfOssMixerTrack, pmf_ossmixer_track, PMF_TYPE_MIXER_TRACK)

static void pmf_ossmixer_track_class_init(PmfOssMixerTrackClass *) {}

static void pmf_ossmixer_track_init(PmfOssMixerTrack *track) {
  track->lvol = track->rvol = track->track_num = 0;
}

namespace {

// A channel number serves both as index into the label tables and as bit position in the masks; 25
// channels fit in a gint. A system header with another count stops the build, because the long
// labels below are written for this one.
constexpr gint kChannels = SOUND_MIXER_NRDEVICES;
static_assert(kChannels == 25);

// The device's short channel labels and the long ones shown to users.
constexpr const char *kShortLabels[kChannels] = SOUND_DEVICE_LABELS;
// The short labels are matched in full against the system's, so their trailing spaces matter. N_
// merely marks the long ones for translation; the lookup happens in channel_label.
constexpr struct {
  const char *short_label;
  const char *long_label;
} kLongLabels[] = {
    {"Vol  ", N_("Volume")},       {"Bass ", N_("Bass")},         {"Trebl", N_("Treble")},
    {"Synth", N_("Synth")},        {"Pcm  ", N_("PCM")},          {"Spkr ", N_("Speaker")},
    {"Line ", N_("Line-in")},      {"Mic  ", N_("Microphone")},   {"CD   ", N_("CD")},
    {"Mix  ", N_("Mixer")},        {"Pcm2 ", N_("PCM-2")},        {"Rec  ", N_("Record")},
    {"IGain", N_("In-gain")},      {"OGain", N_("Out-gain")},     {"Line1", N_("Line-1")},
    {"Line2", N_("Line-2")},       {"Line3", N_("Line-3")},       {"Digital1", N_("Digital-1")},
    {"Digital2", N_("Digital-2")}, {"Digital3", N_("Digital-3")}, {"PhoneIn", N_("Phone-in")},
    {"PhoneOut", N_("Phone-out")}, {"Video", N_("Video")},        {"Radio", N_("Radio")},
    {"Monitor", N_("Monitor")},
};

// The label of each channel, made once for the process.
const gchar *channel_label(gint channel) {
  // A function-local static is initialised by one thread even when several arrive together. The
  // labels keep the language in effect at the first call, and the table is not freed, so returned
  // pointers stay valid.
  static gchar **labels = [] {
    auto **table = g_new0(gchar *, kChannels);
    for (gint i = 0; i < kChannels; i++) {
      // A channel without an entry in kLongLabels shows its short label.
      const char *label = kShortLabels[i];
      for (const auto &entry : kLongLabels)
        if (strcmp(entry.short_label, label) == 0) {
          label = g_dgettext(GETTEXT_PACKAGE, entry.long_label);
          break;
        }
      table[i] = g_strdup(label);
    }
    return table;
  }();
  return labels[channel];
}

// Compares pointers, so a track of another mixer is turned away, and so is any track before the
// first listing has built the list.
bool holds_track(PmfOssMixer *mixer, PmfMixerTrack *track) {
  return g_list_find(mixer->tracklist, track) != nullptr;
}

bool has(gint mask, gint channel) {
  return (mask & (1 << channel)) != 0;
}

}  // namespace

// An OSS volume word holds the left level in its low byte and the right level in the next: 0x324b
// is 75 left and 50 right. A mono track leaves rvol at 0. If the volume cannot be read, the track
// is still made, with level 0.
PmfMixerTrack *pmf_ossmixer_track_new(gint mixer_fd, gint track_num, gint max_chans, gint flags) {
  auto *track = PMF_OSSMIXER_TRACK(g_object_new(PMF_TYPE_OSSMIXER_TRACK, NULL));
  PmfMixerTrack *mixer_track = PMF_MIXER_TRACK(track);
  mixer_track->label = g_strdup(channel_label(track_num));
  mixer_track->num_channels = max_chans;
  mixer_track->flags = PmfMixerTrackFlags(flags);
  mixer_track->min_volume = 0;
  mixer_track->max_volume = 100;
  track->track_num = track_num;
  gint volume = 0;
  if (ioctl(mixer_fd, MIXER_READ(track_num), &volume) < 0) {
    g_warning("Error getting device (%d) volume: %s", track_num, g_strerror(errno));
    volume = 0;
  }
  track->lvol = volume & 0xff;
  if (max_chans == 2)
    track->rvol = (volume >> 8) & 0xff;
  return mixer_track;
}

PmfOssMixer *pmf_ossmixer_new(const gchar *device, PmfOssMixerDirection dir) {
  g_return_val_if_fail(device != NULL, NULL);
  auto *mixer = g_new0(PmfOssMixer, 1);
  mixer->device = g_strdup(device);
  mixer->dir = dir;
  // Masks and volumes are read and volumes written through this one descriptor, hence O_RDWR;
  // O_CLOEXEC keeps it from leaking into programs the process starts.
  mixer->mixer_fd = open(device, O_RDWR | O_CLOEXEC);
  if (mixer->mixer_fd < 0) {
    PMF_DEBUG("Failed to open mixer device %s, mixing disabled: %s", device, g_strerror(errno));
    g_free(mixer->device);
    g_free(mixer);
    return nullptr;
  }
  const struct {
    unsigned long request;
    gint *mask;
  } masks[] = {
      {SOUND_MIXER_READ_RECMASK, &mixer->recmask},
      {SOUND_MIXER_READ_RECSRC, &mixer->recdevs},
      {SOUND_MIXER_READ_STEREODEVS, &mixer->stereomask},
      {SOUND_MIXER_READ_DEVMASK, &mixer->devmask},
      {SOUND_MIXER_READ_CAPS, &mixer->mixcaps},
  };
  // All five masks are required. The record was allocated zeroed, so pmf_ossmixer_free can handle
  // it half filled: it closes the descriptor and finds no tracks or card name.
  for (const auto &m : masks) {
    if (ioctl(mixer->mixer_fd, m.request, m.mask) < 0) {
      PMF_DEBUG("Failed to get device masks");
      pmf_ossmixer_free(mixer);
      return nullptr;
    }
  }
  mixer_info info;
  memset(&info, 0, sizeof info);
  // The name is for display, so failing to get it does not fail the open.
  if (ioctl(mixer->mixer_fd, SOUND_MIXER_INFO, &info) == 0) {
    // The driver's name need not be terminated inside its field.
    mixer->cardname = g_strndup(info.name, sizeof info.name);
    PMF_INFO("Card name = %s", mixer->cardname);
  } else {
    mixer->cardname = g_strdup("Unknown");
    PMF_INFO("Unknown card name");
  }
  PMF_INFO("Opened mixer for device %s", device);
  return mixer;
}

void pmf_ossmixer_free(PmfOssMixer *mixer) {
  g_return_if_fail(mixer != NULL);
  if (mixer->mixer_fd >= 0)
    close(mixer->mixer_fd);
  mixer->mixer_fd = -1;
  // Drops the list's references; a track someone else still holds survives, but can no longer be
  // used with this mixer.
  g_list_free_full(mixer->tracklist, g_object_unref);
  g_free(mixer->device);
  g_free(mixer->cardname);
  g_free(mixer);
}

const GList *pmf_ossmixer_list_tracks(PmfOssMixer *mixer) {
  g_return_val_if_fail(mixer != NULL, NULL);
  g_return_val_if_fail(mixer->mixer_fd != -1, NULL);
  // The tracks are built once so that their pointers stay the same between calls, which
  // holds_track depends on. If no channel is offered the list stays NULL and the next call scans
  // again.
  if (mixer->tracklist)
    return mixer->tracklist;
  // The first channel present out of volume, PCM and speaker is the master; -1 matches no channel
  // when all three are missing.
  gint master = -1;
  if (has(mixer->devmask, SOUND_MIXER_VOLUME))
    master = SOUND_MIXER_VOLUME;
  else if (has(mixer->devmask, SOUND_MIXER_PCM))
    master = SOUND_MIXER_PCM;
  else if (has(mixer->devmask, SOUND_MIXER_SPEAKER))
    master = SOUND_MIXER_SPEAKER;
  for (gint i = 0; i < kChannels; i++) {
    if (!has(mixer->devmask, i))
      continue;
    const bool input = has(mixer->recmask, i);
    const bool stereo = has(mixer->stereomask, i);
    // Capture offers the recordable channels, playback all present ones except PCM. PCM therefore
    // shows up just when it is recordable and capture was asked for.
    const bool offered = (input && (mixer->dir & PMF_OSS_MIXER_CAPTURE)) ||
                         (i != SOUND_MIXER_PCM && (mixer->dir & PMF_OSS_MIXER_PLAYBACK));
    if (!offered)
      continue;
    gint flags = input ? PMF_MIXER_TRACK_INPUT : PMF_MIXER_TRACK_OUTPUT;
    if (has(mixer->recdevs, i))
      flags |= PMF_MIXER_TRACK_RECORD;
    if (i == master)
      flags |= PMF_MIXER_TRACK_MASTER;
    // The list takes over the reference the constructor returns. The channel count follows
    // stereomask, so num_channels and that mask agree for listed tracks.
    mixer->tracklist = g_list_append(
        mixer->tracklist, pmf_ossmixer_track_new(mixer->mixer_fd, i, stereo ? 2 : 1, flags));
  }
  return mixer->tracklist;
}

// The volumes array needs room for one level per channel of the track.
void pmf_ossmixer_get_volume(PmfOssMixer *mixer, PmfMixerTrack *track, gint *volumes) {
  g_return_if_fail(mixer != NULL);
  g_return_if_fail(mixer->mixer_fd != -1);
  g_return_if_fail(holds_track(mixer, track));
  PmfOssMixerTrack *oss = PMF_OSSMIXER_TRACK(track);
  // The device reads zero while muted, so the remembered levels are reported instead.
  if (track->flags & PMF_MIXER_TRACK_MUTE) {
    volumes[0] = oss->lvol;
    if (track->num_channels == 2)
      volumes[1] = oss->rvol;
    return;
  }
  gint volume = 0;
  if (ioctl(mixer->mixer_fd, MIXER_READ(oss->track_num), &volume) < 0) {
    g_warning("Error getting recording device (%d) volume: %s", oss->track_num, g_strerror(errno));
    volume = 0;
  }
  // Remembered as well as returned, because a later unmute restores these levels.
  oss->lvol = volumes[0] = volume & 0xff;
  if (track->num_channels == 2)
    oss->rvol = volumes[1] = (volume >> 8) & 0xff;
}

void pmf_ossmixer_set_volume(PmfOssMixer *mixer, PmfMixerTrack *track, gint *volumes) {
  g_return_if_fail(mixer != NULL);
  g_return_if_fail(mixer->mixer_fd != -1);
  g_return_if_fail(holds_track(mixer, track));
  PmfOssMixerTrack *oss = PMF_OSSMIXER_TRACK(track);
  // A muted track stays silent: the new levels are just stored below, and unmuting writes them.
  // Otherwise 75 left and 50 right are packed as 0x324b, and a failed write leaves the remembered
  // levels alone.
  if (!(track->flags & PMF_MIXER_TRACK_MUTE)) {
    gint volume = volumes[0] & 0xff;
    if (track->num_channels == 2)
      volume |= (volumes[1] << 8) & 0xffff;
    if (ioctl(mixer->mixer_fd, MIXER_WRITE(oss->track_num), &volume) < 0) {
      g_warning("Error setting recording device (%d) volume (0x%x): %s", oss->track_num, volume,
                g_strerror(errno));
      return;
    }
  }
  oss->lvol = volumes[0];
  if (track->num_channels == 2)
    oss->rvol = volumes[1];
}

void pmf_ossmixer_set_mute(PmfOssMixer *mixer, PmfMixerTrack *track, gboolean mute) {
  g_return_if_fail(mixer != NULL);
  g_return_if_fail(mixer->mixer_fd != -1);
  g_return_if_fail(holds_track(mixer, track));
  PmfOssMixerTrack *oss = PMF_OSSMIXER_TRACK(track);
  // Muting sends zero for both channels without touching lvol and rvol; unmuting sends those back,
  // that is, the levels last read or set through this mixer.
  gint volume = 0;
  if (!mute) {
    volume = oss->lvol & 0xff;
    if (has(mixer->stereomask, oss->track_num))
      volume |= (oss->rvol & 0xff) << 8;
  }
  if (ioctl(mixer->mixer_fd, MIXER_WRITE(oss->track_num), &volume) < 0) {
    g_warning("Error setting mixer recording device volume (0x%x): %s", volume, g_strerror(errno));
    return;
  }
  // The flag follows the device, so it changes after the write has succeeded.
  if (mute)
    track->flags = PmfMixerTrackFlags(track->flags | PMF_MIXER_TRACK_MUTE);
  else
    track->flags = PmfMixerTrackFlags(track->flags & ~PMF_MIXER_TRACK_MUTE);
}

void pmf_ossmixer_set_record(PmfOssMixer *mixer, PmfMixerTrack *track, gboolean record) {
  g_return_if_fail(mixer != NULL);
  g_return_if_fail(mixer->mixer_fd != -1);
  g_return_if_fail(holds_track(mixer, track));
  PmfOssMixerTrack *oss = PMF_OSSMIXER_TRACK(track);
  // Both sides are negated to compare truth values, since the flag bit and record may be different
  // nonzero numbers. Nothing is written when the state already matches.
  if (!(track->flags & PMF_MIXER_TRACK_RECORD) == !record)
    return;
  // With a single recording source, the earlier choice is cleared first: recdevs 0x80 (channel 7)
  // becomes 0x40 when channel 6 is chosen.
  if (mixer->mixcaps & SOUND_CAP_EXCL_INPUT) {
    for (GList *l = mixer->tracklist; l; l = l->next) {
      auto *other = PMF_MIXER_TRACK(l->data);
      other->flags = PmfMixerTrackFlags(other->flags & ~PMF_MIXER_TRACK_RECORD);
    }
    mixer->recdevs = 0;
  }
  if (record)
    mixer->recdevs |= 1 << oss->track_num;
  else
    mixer->recdevs &= ~(1 << oss->track_num);
  if (ioctl(mixer->mixer_fd, SOUND_MIXER_WRITE_RECSRC, &mixer->recdevs) < 0) {
    g_warning("Error setting mixer recording devices (0x%x): %s", mixer->recdevs,
              g_strerror(errno));
    return;
  }
  if (record)
    track->flags = PmfMixerTrackFlags(track->flags | PMF_MIXER_TRACK_RECORD);
  else
    track->flags = PmfMixerTrackFlags(track->flags & ~PMF_MIXER_TRACK_RECORD);
}
