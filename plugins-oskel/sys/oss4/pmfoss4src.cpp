// "oss4src": recording from an OSS version 4 audio device, with its inputs as mixer tracks.
#include "plugins-oskel/sys/oss4/pmfoss4src.h"

#include <glib/gi18n-lib.h>
#include <pmf/cxx/lock.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/mixer.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "plugins-oskel/sys/oss4/oss4-soundcard.h"
#include "plugins-oskel/sys/oss4/pmfoss4audio.h"
#include "plugins-oskel/sys/oss4/pmfoss4propertyprobe.h"

// Captures audio from an OSS4 device and exposes the device's recording inputs as mixer tracks.
// The audio path runs open, prepare, then read and delay, then unprepare, which closes and reopens
// the device, and finally close; the device work itself goes to the pmf::oss4 helpers on the
// shared |dev|. Mixer calls arrive independently of that path, so each takes the object lock,
// passes usable() and asks the device afresh which input is current. The track list is built on
// demand by list_tracks and dropped on close and dispose.
#define PMF_CAT_DEFAULT pmf_oss4src_debug

G_DEFINE_TYPE(PmfOss4SourceInput, pmf_oss4_source_input, PMF_TYPE_MIXER_TRACK)

namespace {
// Declared ahead because the type definition below names them, while their bodies need the type it
// defines.
void implements_init(PmfImplementsInterfaceClass *klass) noexcept;
void mixer_init(PmfMixerClass *klass) noexcept;
}  // namespace

// The mixer comes with PmfImplementsInterface because the type has a mixer while an instance can
// only use it with an open device; supported() gives that per-instance answer. The macro also
// defines pmf_oss4_source_parent_class, through which dispose and finalize chain up.
G_DEFINE_TYPE_WITH_CODE(PmfOss4Source, pmf_oss4_source, PMF_TYPE_AUDIO_SRC,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_MIXER, mixer_init);
                        pmf_oss4_add_property_probe_interface(g_define_type_id))

static void pmf_oss4_source_input_class_init(PmfOss4SourceInputClass *) {}
static void pmf_oss4_source_input_init(PmfOss4SourceInput *) {}

namespace {

// GObject property ids start at 1, so PROP_0 only holds the place of the invalid id 0.
enum { PROP_0, PROP_DEVICE, PROP_DEVICE_NAME };

// Unchecked cast, valid because the parent instance is the first member of the struct. Mixer calls
// get their type check from usable() instead.
PmfOss4Source *as_source(gpointer object) {
  return reinterpret_cast<PmfOss4Source *>(object);
}

// Drops the list's one reference per track and frees the links; an empty (null) list is fine. A
// track that someone else still references outlives the list.
void free_tracks(GList *tracks) {
  g_list_free_full(tracks, g_object_unref);
}

gboolean oss4_source_open(PmfAudioSrc *base) noexcept {
  PmfOss4Source *self = as_source(base);
  return pmf::oss4::device_open(PMF_ELEMENT(self), &self->dev, false, false);
}

gboolean oss4_source_close(PmfAudioSrc *base) noexcept {
  PmfOss4Source *self = as_source(base);
  pmf::oss4::device_close(PMF_ELEMENT(self), &self->dev);
  GList *tracks;
  {
    // The list is detached under the lock but released after it, so no track's finalizer runs with
    // the lock held. The null left behind makes the next list_tracks build a new list, even if
    // |tracks_static| is still set from the previous device.
    pmf::MutexGuard guard(pmf::object_lock(self));
    tracks = std::exchange(self->tracks, nullptr);
  }
  free_tracks(tracks);
  return TRUE;
}

gboolean oss4_source_prepare(PmfAudioSrc *base, PmfRingBufferSpec *spec) noexcept {
  return pmf::oss4::device_prepare(PMF_ELEMENT(base), &as_source(base)->dev, spec);
}

// The device is opened anew, unconfigured, ready for another format.
gboolean oss4_source_unprepare(PmfAudioSrc *base) noexcept {
  // Since this goes through oss4_source_close, the mixer tracks are released as well, and the next
  // list_tracks creates new objects.
  return pmf::oss4::device_reopen(base, oss4_source_close, oss4_source_open);
}

gint oss4_source_read(PmfAudioSrc *base, gpointer data, guint length) noexcept {
  PmfOss4Source *self = as_source(base);
  // May return fewer bytes than |length|; the count goes back as it is. A failure posts an element
  // error and returns -1.
  const ssize_t n = read(self->dev.fd, data, length);
  if (n >= 0) {
    // The sample size may still be 0 here, so the division is guarded.
    PMF_LOG_OBJECT(self, "%u bytes, %u samples", guint(n),
                   self->dev.bytes_per_sample > 0 ? guint(n / self->dev.bytes_per_sample) : 0u);
    return gint(n);
  }
  // Saved at once, because the translation and message calls below may change errno before it is
  // printed.
  const int err = errno;
  // These two codes are taken as a sign that the device cannot record at all, so they get a
  // message of their own; other errors get the general one.
  if (err == EACCES || err == EOPNOTSUPP)
    PMF_ELEMENT_ERROR(self, RESOURCE, READ, (_("Recording is not supported by this audio device.")),
                      ("read: %s (device: %s) (maybe this is an output-only device?)",
                       g_strerror(err), self->dev.open_device));
  else
    PMF_ELEMENT_ERROR(self, RESOURCE, READ, (_("Error recording from audio device.")),
                      ("read: %s (device: %s)", g_strerror(err), self->dev.open_device));
  return gint(n);
}

// Frames recorded by the device and not read yet.
guint oss4_source_delay(PmfAudioSrc *base) noexcept {
  PmfOss4Source *self = as_source(base);
  audio_buf_info info;
  memset(&info, 0, sizeof info);
  // GETISPACE reports in |bytes| how much can be read without blocking. On failure the delay
  // counts as 0, which is only logged and posts no error.
  if (ioctl(self->dev.fd, SNDCTL_DSP_GETISPACE, &info) < 0) {
    PMF_LOG_OBJECT(self, "GETISPACE failed: %s", g_strerror(errno));
    return 0;
  }
  // Converts bytes to frames: with 16-bit stereo, 4 bytes a frame, 4096 waiting bytes give 1024.
  // An unset sample size or a byte count that is not positive gives 0, so the cast to unsigned
  // below cannot wrap.
  const int frames = self->dev.bytes_per_sample > 0 && info.bytes > 0
                         ? info.bytes / self->dev.bytes_per_sample
                         : 0;
  PMF_LOG_OBJECT(self, "fragstotal:%d, fragsize:%d, bytes:%d, delay:%d", info.fragstotal,
                 info.fragsize, info.bytes, frames);
  return guint(frames);
}

void oss4_source_reset(PmfAudioSrc *) noexcept {}

PmfCaps *pmf_oss4_source_getcaps(PmfBaseSrc *base) noexcept {
  PmfOss4Source *self = as_source(base);
  return pmf::oss4::device_get_caps(PMF_ELEMENT(self), &self->dev);
}

gboolean supported(PmfImplementsInterface *iface, GType iface_type) noexcept {
  if (iface_type != PMF_TYPE_MIXER) {
    g_critical("%s: iface_type == PMF_TYPE_MIXER", G_STRFUNC);
    return FALSE;
  }
  PmfOss4Source *self = as_source(iface);
  // The state-changing thread may open or close the device meanwhile, so the descriptor is looked
  // at under the lock. The answer holds only for that moment, which is why the mixer operations
  // check again through usable().
  pmf::MutexGuard guard(pmf::object_lock(self));
  return self->dev.fd != -1;
}

void implements_init(PmfImplementsInterfaceClass *klass) noexcept {
  klass->supported = supported;
}

// The device's current input, -1 for none. Called with the object lock held.
int current_input(PmfOss4Source *self) {
  // Routes in the track list count from 0, so -1 matches no track: update_record_flags then clears
  // every record flag, and get_volume and set_volume treat each track as not selected.
  int route = -1;
  if (ioctl(self->dev.fd, SNDCTL_DSP_GET_RECSRC, &route) < 0 || route < 0)
    return -1;
  return route;
}

// Marks the track of |route| as recording, clears the others; its label, or "".
const char *update_record_flags(PmfOss4Source *self, int route) {
  // The returned text belongs to the track, so it may be used only while the lock is held and the
  // list stays in place.
  const char *label = "";
  for (GList *l = self->tracks; l; l = l->next) {
    auto *input = PMF_OSS4_SOURCE_INPUT(l->data);
    auto *track = PMF_MIXER_TRACK(input);
    if (input->route == route) {
      // Only the record bit changes here and below; PMF_MIXER_TRACK_INPUT, set when the track was
      // made, has to survive.
      track->flags = PmfMixerTrackFlags(track->flags | PMF_MIXER_TRACK_RECORD);
      label = track->label ? track->label : "";
    } else {
      track->flags = PmfMixerTrackFlags(track->flags & ~PMF_MIXER_TRACK_RECORD);
    }
  }
  return label;
}

// Whether the mixer operation may go on: |mixer| an open oss4src, |track| (when given) one of
// its input tracks. Called with the object lock held.
bool usable(PmfOss4Source *self, PmfMixerTrack *track, bool needs_track) {
  if (!PMF_IS_OSS4_SOURCE(self)) {
    g_critical("%s: PMF_IS_OSS4_SOURCE (mixer)", G_STRFUNC);
    return false;
  }
  // list_tracks passes false, having no track to check; the operations on a single track pass
  // true.
  if (needs_track && !PMF_IS_OSS4_SOURCE_INPUT(track)) {
    g_critical("%s: PMF_IS_MIXER_TRACK (track)", G_STRFUNC);
    return false;
  }
  // Needed before any ioctl of the mixer operations, as the device may have been closed since the
  // application asked supported().
  if (self->dev.fd == -1) {
    g_critical("%s: device is not open", G_STRFUNC);
    return false;
  }
  return true;
}

// The returned list stays the element's property. If the device's list is not static, each
// successful call builds new tracks and drops the old ones, so a caller that keeps a track across
// calls needs its own reference.
const GList *list_tracks(PmfMixer *mixer) noexcept {
  PmfOss4Source *self = as_source(mixer);
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (!usable(self, nullptr, false))
    return nullptr;
  if (!self->tracks || !self->tracks_static) {
    // Zeroed, so whatever the driver leaves unset reads as 0 instead of stray memory.
    auto *names = static_cast<oss_mixer_enuminfo *>(g_malloc0(sizeof(oss_mixer_enuminfo)));
    if (ioctl(self->dev.fd, SNDCTL_DSP_GET_RECSRC_NAMES, names) < 0) {
      PMF_WARNING_OBJECT(self, "GET_RECSRC_NAMES failed: %s", g_strerror(errno));
      g_free(names);
      return nullptr;
    }
    // Version 0 is how OSS marks a list that never changes; any other value makes the next call
    // query the names again.
    self->tracks_static = names->version == 0;
    PMF_INFO_OBJECT(self, "%d inputs (list is static: %s):", names->nvalues,
                    self->tracks_static ? "yes" : "no");
    GList *tracks = nullptr;
    // The count comes from the driver, and the name index table of the structure has
    // OSS_ENUM_MAXVALUE entries, so the loop must not go beyond that.
    const int count = std::clamp(names->nvalues, 0, OSS_ENUM_MAXVALUE);
    for (int i = 0; i < count; i++) {
      gchar *label = pmf_oss4_enum_string(names, i);
      auto *input = static_cast<PmfOss4SourceInput *>(g_object_new(
          PMF_TYPE_OSS4_SOURCE_INPUT, "untranslated-label", label, "index", guint(i), NULL));
      auto *track = PMF_MIXER_TRACK(input);
      // Replaces any label the track got during construction, and makes sure it is never null,
      // even when the device has no name for the input.
      g_free(track->label);
      track->label = g_strdup(label ? label : "");
      track->flags = PMF_MIXER_TRACK_INPUT;
      // Two channels, because the OSS volume word carries a left and a right value; get_volume and
      // set_volume rely on arrays of two. The range 0 to 100 is the OSS percentage scale, so no
      // conversion is needed.
      track->num_channels = 2;
      track->min_volume = 0;
      track->max_volume = 100;
      input->route = i;
      PMF_INFO_OBJECT(self, " [%d] %s", i, track->label);
      g_free(label);
      // The reference from g_object_new passes to the list, and free_tracks gives it back.
      tracks = g_list_append(tracks, input);
    }
    g_free(names);
    free_tracks(std::exchange(self->tracks, tracks));
  }
  // Asked on every call, even with a cached list, so that an input switched by another program
  // shows up in the record flags.
  const int route = current_input(self);
  const char *label = update_record_flags(self, route);
  PMF_DEBUG_OBJECT(self, "current input route: %d (%s)", route, label);
  return self->tracks;
}

void set_record(PmfMixer *mixer, PmfMixerTrack *track, gboolean record) noexcept {
  PmfOss4Source *self = as_source(mixer);
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (!usable(self, track, true))
    return;
  const int wanted = PMF_OSS4_SOURCE_INPUT(track)->route;
  int route = current_input(self);
  // With inputs 0 and 1 and 0 current, recording on track 1 sends 1 to the device and the flag
  // moves there. Recording on track 0 sends nothing, and switching off track 1 merely refreshes
  // the flags.
  if (record && wanted != route) {
    int value = wanted;
    if (ioctl(self->dev.fd, SNDCTL_DSP_SET_RECSRC, &value) < 0)
      PMF_WARNING_OBJECT(self, "Could not select input %d for recording: %s", wanted,
                         g_strerror(errno));
    else
      route = value;
  } else if (!record && wanted == route) {
    // OSS selects one input out of the list and has no request for none, so recording on an input
    // ends only by choosing another.
    PMF_WARNING_OBJECT(self,
                       "Can't un-select an input as such, only switch to a different input "
                       "source");
  }
  const char *label = update_record_flags(self, route);
  PMF_DEBUG_OBJECT(self, "active input route: %d (%s)", route, label);
}

void get_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  PmfOss4Source *self = as_source(mixer);
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (!usable(self, track, true))
    return;
  // The device's recording volume belongs to the current input; the other tracks read as silent.
  if (PMF_OSS4_SOURCE_INPUT(track)->route != current_input(self)) {
    volumes[0] = volumes[1] = 0;
    return;
  }
  int word = -1;
  if (ioctl(self->dev.fd, SNDCTL_DSP_GETRECVOL, &word) < 0 || word < 0) {
    PMF_WARNING_OBJECT(self, "GETRECVOL failed: %s", g_strerror(errno));
    // An unreadable volume is reported as full.
    volumes[0] = volumes[1] = 100;
    return;
  }
  // Left is in the low byte and right in the next: 0x4B32 gives 50 and 75. Values above 100 are
  // cut to the track's maximum.
  volumes[0] = std::min(word & 0xff, 100);
  volumes[1] = std::min((word >> 8) & 0xff, 100);
}

void set_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  PmfOss4Source *self = as_source(mixer);
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (!usable(self, track, true))
    return;
  // SETRECVOL acts on the current input, so a request for another track would change the wrong
  // volume.
  if (PMF_OSS4_SOURCE_INPUT(track)->route != current_input(self)) {
    PMF_DEBUG_OBJECT(self, "track not selected input route, ignoring request");
    return;
  }
  // The reverse of the unpacking in get_volume: 50 and 75 become 0x4B32.
  int word = (volumes[1] << 8) | volumes[0];
  if (ioctl(self->dev.fd, SNDCTL_DSP_SETRECVOL, &word) < 0)
    PMF_WARNING_OBJECT(self, "SETRECVOL failed: %s", g_strerror(errno));
}

// Inputs cannot be muted.
void set_mute(PmfMixer *mixer, PmfMixerTrack *track, gboolean) noexcept {
  PmfOss4Source *self = as_source(mixer);
  pmf::MutexGuard guard(pmf::object_lock(self));
  // Only the checks run, so a wrong call is still reported; volume and flags stay as they are.
  usable(self, track, true);
}

void mixer_init(PmfMixerClass *klass) noexcept {
  PMF_MIXER_TYPE(klass) = PMF_MIXER_HARDWARE;
  klass->list_tracks = list_tracks;
  klass->set_volume = set_volume;
  klass->get_volume = get_volume;
  klass->set_mute = set_mute;
  klass->set_record = set_record;
}

void oss4_source_set_property(GObject *object, guint prop_id, const GValue *value,
                              GParamSpec *pspec) noexcept {
  PmfOss4Source *self = as_source(object);
  if (prop_id == PROP_DEVICE)
    pmf::oss4::device_set_path(PMF_ELEMENT(self), &self->dev, value, "source");
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void oss4_source_get_property(GObject *object, guint prop_id, GValue *value,
                              GParamSpec *pspec) noexcept {
  PmfOss4Source *self = as_source(object);
  switch (prop_id) {
    case PROP_DEVICE: {
      // g_value_set_string copies the path, so the lock is needed only until it returns; without
      // it the path could be replaced during the copy.
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_value_set_string(value, self->dev.device);
      break;
    }
    case PROP_DEVICE_NAME:
      // The value takes over the returned string and frees it later.
      g_value_take_string(value, pmf::oss4::device_get_name(PMF_ELEMENT(self), &self->dev, false));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void oss4_source_dispose(GObject *object) noexcept {
  PmfOss4Source *self = as_source(object);
  pmf::oss4::device_drop_caps(PMF_ELEMENT(self), &self->dev);
  GList *tracks;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // GObject may run dispose more than once; the null left here makes a second pass find nothing
    // to release.
    tracks = std::exchange(self->tracks, nullptr);
  }
  free_tracks(tracks);
  G_OBJECT_CLASS(pmf_oss4_source_parent_class)->dispose(object);
}

void oss4_source_finalize(GObject *object) noexcept {
  // Runs once, after the last reference is gone, and must come before the parent's finalize, which
  // ends with the instance being freed.
  pmf::oss4::device_finalize(&as_source(object)->dev);
  G_OBJECT_CLASS(pmf_oss4_source_parent_class)->finalize(object);
}

}  // namespace

static void pmf_oss4_source_class_init(PmfOss4SourceClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = oss4_source_set_property;
  gobject_class->get_property = oss4_source_get_property;
  gobject_class->dispose = oss4_source_dispose;
  gobject_class->finalize = oss4_source_finalize;

  pmf::oss4::install_device_properties(
      gobject_class, PROP_DEVICE, PROP_DEVICE_NAME,
      "OSS4 device (e.g. /dev/oss/hdaudio0/pcm0 or /dev/dspN) (NULL = use first available device)");

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_set_details_simple(element_class, "OSS v4 Audio Source", "Source/Audio",
                                       "Capture from a sound card via OSS version 4",
                                       "Plumora developers");
  // The template gets its own copy, leaving the caps of template_caps() untouched.
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                          pmf_caps_copy(pmf::oss4::template_caps())));

  PMF_BASE_SRC_CLASS(klass)->get_caps = pmf_oss4_source_getcaps;

  PmfAudioSrcClass *src_class = PMF_AUDIO_SRC_CLASS(klass);
  src_class->open = oss4_source_open;
  src_class->prepare = oss4_source_prepare;
  src_class->unprepare = oss4_source_unprepare;
  src_class->close = oss4_source_close;
  src_class->read = oss4_source_read;
  src_class->delay = oss4_source_delay;
  src_class->reset = oss4_source_reset;
}

static void pmf_oss4_source_init(PmfOss4Source *self) {
  // GObject hands over a zero-filled instance, so |tracks| starts null and |tracks_static| false
  // without being set here.
  pmf::oss4::device_init(&self->dev);
}
