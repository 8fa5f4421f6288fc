// "oss4mixer": the controls of an OSS version 4 mixer device as mixer tracks.
#include "plugins-oskel/sys/oss4/pmfoss4mixer.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <pmf/cxx/private.h>
#include <pmf/interfaces/implementsinterface.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "plugins-oskel/sys/oss4/pmfoss4audio.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerenum.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerprivate.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerslider.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerswitch.h"
#include "plugins-oskel/sys/oss4/pmfoss4propertyprobe.h"

// Ties the mixer device to the element's state and carries the mixer interface's calls to the
// slider, switch and enumeration code. Going from NULL to READY opens the descriptor and starts
// the watch thread; going back stops the thread, then closes. An operation on a track checks the
// object's type, takes a MixerLock, lets usable() vet the open state and the track, and dispatches
// on the track's type. Control requests go through get_control_val and set_control_val, where a
// driver's report of changed controls marks the track list stale and leaves a notification for the
// MixerLock's release.
#define PMF_CAT_DEFAULT pmf_oss4mixer_debug

namespace {
// Declared ahead because the type definition below names them, while their bodies need the
// operations defined further down.
void implements_init(PmfImplementsInterfaceClass *klass) noexcept;
void mixer_init(PmfMixerClass *klass) noexcept;
}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfOss4Mixer, pmf_oss4_mixer, PMF_TYPE_ELEMENT,
                        G_ADD_PRIVATE(PmfOss4Mixer)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                                G_IMPLEMENT_INTERFACE(PMF_TYPE_MIXER, mixer_init);
                        pmf_oss4_add_property_probe_interface(g_define_type_id))
PMF_DEFINE_CXX_PRIVATE(PmfOss4Mixer, pmf_oss4_mixer, PmfOss4MixerPrivate)

namespace pmf::oss4 {

// Holds the object lock for a scope that may mark the controls changed. Under a plain guard, a
// notification left by mixer_changed_locked would wait until some later MixerLock is released.
MixerLock::MixerLock(PmfOss4Mixer *mixer) : mixer_(mixer) {
  pmf::object_lock(mixer)->lock();
}

// The pending flag is taken and cleared while the lock is still held, so one mark gives one
// notification. Posting comes after the unlock, since a receiver that calls back into the mixer
// would otherwise block on this lock.
MixerLock::~MixerLock() {
  const bool changed = std::exchange(mixer_->changed_pending, FALSE);
  g_mutex_unlock(PMF_OBJECT_GET_LOCK(mixer_));
  if (changed)
    pmf_mixer_mixer_changed(reinterpret_cast<PmfMixer *>(mixer_));
}

// Asks for at most one notification per stale period: once need_update is set, further failing
// requests return here at once. As need_update starts out TRUE, nothing is posted until it has
// first been cleared.
void mixer_changed_locked(PmfOss4Mixer *mixer) {
  if (mixer->need_update)
    return;
  mixer->changed_pending = TRUE;
  mixer->need_update = TRUE;
}

namespace {

oss_mixer_value value_request(const PmfOss4MixerControl *mc) {
  oss_mixer_value mv;
  // Zeroed first so that the fields not set below don't carry stack contents to the driver.
  memset(&mv, 0, sizeof mv);
  mv.dev = mc->mixext.dev;
  mv.ctrl = mc->mixext.ctrl;
  // The timestamp goes along so that the driver can recognise a description older than its current
  // set of controls and answer EIDRM.
  mv.timestamp = mc->mixext.timestamp;
  return mv;
}

// Logs a failed control request; the driver's EIDRM says the controls changed.
void request_failed(PmfOss4Mixer *mixer, const char *what, int err)
    PMF_REQUIRES(pmf::object_lock(mixer)) {
  if (err == EIDRM) {
    PMF_DEBUG_OBJECT(mixer, "%s failed: mixer interface has changed", what);
    mixer_changed_locked(mixer);
  } else {
    PMF_WARNING_OBJECT(mixer, "%s failed: %s", what, g_strerror(err));
  }
}

}  // namespace

bool get_control_val(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc, int *value) {
  oss_mixer_value mv = value_request(mc);
  if (ioctl(mixer->fd, SNDCTL_MIX_READ, &mv) < 0) {
    // errno is passed on as an argument right after the ioctl, before any logging call can
    // overwrite it.
    request_failed(mixer, "MIX_READ", errno);
    *value = mc->last_val = 0;
    return false;
  }
  *value = mc->last_val = mv.value;
  PMF_LOG_OBJECT(mixer, "got value 0x%08x from %s)", guint(mv.value), control_name(mc).c_str());
  return true;
}

bool set_control_val(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc, int value) {
  oss_mixer_value mv = value_request(mc);
  mv.value = value;
  if (ioctl(mixer->fd, SNDCTL_MIX_WRITE, &mv) < 0) {
    request_failed(mixer, "MIX_WRITE", errno);
    return false;
  }
  // Keeps the value requested, which the driver may have adjusted; a caller that needs the
  // effective one reads the control back, as enum_set_option does. After a failed write the
  // earlier value stays.
  mc->last_val = value;
  PMF_LOG_OBJECT(mixer, "set value 0x%08x on %s", guint(value), control_name(mc).c_str());
  return true;
}

}  // namespace pmf::oss4

namespace {

using pmf::oss4::MixerLock;

enum { PROP_0, PROP_DEVICE, PROP_DEVICE_NAME };

void post_open_error(PmfOss4Mixer *mixer, int err) {
  PMF_ELEMENT_ERROR(mixer, RESOURCE, OPEN_READ_WRITE,
                    (_("Could not open audio device for mixer control handling.")),
                    ("system error: %s", g_strerror(err)));
}

void post_version_error(PmfOss4Mixer *mixer) {
  PMF_ELEMENT_ERROR(mixer, RESOURCE, OPEN_READ_WRITE,
                    (_("Could not open audio device for mixer control handling. This version of "
                       "the Open Sound System is not supported by this element.")),
                    ("Try the 'ossmixer' element instead"));
}

// Opens the device and publishes its descriptor, name and path, trying the "device" property, then
// the probe, then /dev/mixer. With |silent|, failures are only logged, which the "device-name"
// read relies on. The object lock must not be held by the caller, because it is taken here.
bool mixer_open(PmfOss4Mixer *mixer, bool silent) {
  // A second open would overwrite the descriptor and leave the first one without an owner.
  if (mixer->fd != -1) {
    g_critical("%s: mixer->fd == -1", G_STRFUNC);
    return false;
  }
  gchar *path;
  {
    // Works on a copy, so that the lock is not held across the probe and the open. An unset
    // property stays NULL through g_strdup and so reaches the fallbacks.
    pmf::MutexGuard guard(pmf::object_lock(mixer));
    path = g_strdup(mixer->device);
  }
  if (!path)
    path = pmf_oss4_audio_find_device(PMF_OBJECT(mixer));
  if (!path)
    path = g_strdup("/dev/mixer");
  PMF_INFO_OBJECT(mixer, "Trying to open OSS4 mixer device '%s'", path);
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, as the calls that report the error may change errno.
    const int err = errno;
    if (silent)
      PMF_DEBUG_OBJECT(mixer, "open failed: %s (ignoring errors)", g_strerror(err));
    else
      post_open_error(mixer, err);
    g_free(path);
    return false;
  }
  // The descriptor is not yet stored in the mixer, so this failure path has to close it itself;
  // mixer_close would not find it.
  if (!pmf_oss4_audio_check_version(PMF_OBJECT(mixer), fd)) {
    close(fd);
    if (silent)
      PMF_DEBUG_OBJECT(mixer, "open failed: legacy oss (ignoring errors)");
    else
      post_version_error(mixer);
    g_free(path);
    return false;
  }
  oss_mixerinfo mi;
  memset(&mi, 0, sizeof mi);
  // Device number -1 asks about the mixer behind this descriptor instead of one picked by number.
  mi.dev = -1;
  const bool have_info = ioctl(fd, SNDCTL_MIXERINFO, &mi) == 0;
  // The length is bounded by the array, so a name that fills it without a terminating zero is
  // still read within its limits. A failed request and an empty name both give 0 and end up as
  // "Unknown".
  const std::size_t name_length = have_info ? strnlen(mi.name, sizeof mi.name) : 0;
  // Taken only after the ioctls, so that readers under the lock find descriptor, counter, name and
  // path changed together.
  pmf::MutexGuard guard(pmf::object_lock(mixer));
  mixer->fd = fd;
  mixer->modify_counter = have_info ? mi.modify_counter : 0;
  g_free(mixer->device_name);
  mixer->device_name = name_length > 0 ? g_strndup(mi.name, name_length) : g_strdup("Unknown");
  PMF_INFO_OBJECT(mixer, "device name = '%s'", mixer->device_name);
  g_free(mixer->open_device);
  // Ownership of the path passes to the mixer here, which is why only the failure paths free it.
  mixer->open_device = path;
  return true;
}

// Undoes mixer_open and drops the tracks. The watch thread must have been joined before, since it
// uses the descriptor closed here.
void mixer_close(PmfOss4Mixer *mixer) {
  GList *tracks;
  {
    pmf::MutexGuard guard(pmf::object_lock(mixer));
    g_free(std::exchange(mixer->device_name, nullptr));
    g_free(std::exchange(mixer->open_device, nullptr));
    // The list is detached under the lock but its references are dropped after the release, so
    // that track finalizers don't run with the object lock held.
    tracks = pmf::oss4::take_tracks(mixer);
    // Makes the next open start with a fresh track list, and drops a notification about controls
    // that are no longer there.
    mixer->need_update = TRUE;
    mixer->changed_pending = FALSE;
    memset(&mixer->priv->last_mixext, 0, sizeof mixer->priv->last_mixext);
  }
  g_list_free_full(tracks, g_object_unref);
  if (mixer->fd != -1) {
    close(mixer->fd);
    mixer->fd = -1;
  }
}

PmfOss4Mixer *as_mixer(gpointer object) {
  return reinterpret_cast<PmfOss4Mixer *>(object);
}

// The mixer interface counts as supported only while the device is open, so the answer changes
// with the element's state.
gboolean supported(PmfImplementsInterface *iface, GType iface_type) noexcept {
  if (iface_type != PMF_TYPE_MIXER) {
    g_critical("%s: iface_type == PMF_TYPE_MIXER", G_STRFUNC);
    return FALSE;
  }
  return as_mixer(iface)->fd != -1;
}

void implements_init(PmfImplementsInterfaceClass *klass) noexcept {
  klass->supported = supported;
}

// Whether a mixer operation may go on: |self| an open oss4mixer and, when given, |track| one of
// its current tracks of type |track_type|, and the operation's argument |arg| (named |arg_name|)
// present.
bool usable(PmfOss4Mixer *self, gpointer track, GType track_type, const void *arg = "",
            const char *arg_name = nullptr) PMF_REQUIRES(pmf::object_lock(self)) {
  // Checked first, as the track list means nothing on a closed mixer. G_TYPE_NONE then ends the
  // check for operations without a track, and the default |arg| is a non-NULL string so that
  // operations without an argument pass the last test.
  if (self->fd == -1) {
    g_critical("%s: PMF_OSS4_MIXER_IS_OPEN (oss4mixer)", G_STRFUNC);
    return false;
  }
  if (track_type == G_TYPE_NONE)
    return true;
  if (!G_TYPE_CHECK_INSTANCE_TYPE(track, track_type)) {
    g_critical("%s: track of type %s", G_STRFUNC, g_type_name(track_type));
    return false;
  }
  // Compares pointers, so a track the application kept from an earlier list is refused even though
  // it is still a valid object of the right type.
  if (!g_list_find(self->tracks, track)) {
    g_critical("%s: g_list_find (oss4mixer->tracks, track) != NULL", G_STRFUNC);
    return false;
  }
  if (!arg) {
    g_critical("%s: %s != NULL", G_STRFUNC, arg_name);
    return false;
  }
  return true;
}

bool is_mixer(PmfMixer *mixer) {
  if (PMF_IS_OSS4_MIXER(mixer))
    return true;
  g_critical("%s: PMF_IS_OSS4_MIXER (mixer)", G_STRFUNC);
  return false;
}

const GList *list_tracks(PmfMixer *mixer) noexcept {
  if (!is_mixer(mixer))
    return nullptr;
  PmfOss4Mixer *self = as_mixer(mixer);
  MixerLock lock(self);
  if (!usable(self, nullptr, G_TYPE_NONE))
    return nullptr;
  return pmf::oss4::list_tracks_locked(self);
}

void get_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  if (!is_mixer(mixer))
    return;
  PmfOss4Mixer *self = as_mixer(mixer);
  MixerLock lock(self);
  if (!usable(self, track, PMF_TYPE_MIXER_TRACK, volumes, "volumes"))
    return;
  // Only a slider overwrites these zeros; other tracks report 0 on each channel. The caller's
  // array must hold num_channels entries: for a stereo track, volumes[0] and volumes[1].
  for (int i = 0; i < track->num_channels; i++)
    volumes[i] = 0;
  if (PMF_IS_OSS4_MIXER_SWITCH(track)) {
    bool disabled = false;
    pmf::oss4::switch_get(self, PMF_OSS4_MIXER_SWITCH(track), &disabled);
  } else if (PMF_IS_OSS4_MIXER_SLIDER(track)) {
    pmf::oss4::slider_get_volume(self, PMF_OSS4_MIXER_SLIDER(track), volumes);
  }
}

void set_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  if (!is_mixer(mixer))
    return;
  PmfOss4Mixer *self = as_mixer(mixer);
  MixerLock lock(self);
  if (!usable(self, track, PMF_TYPE_MIXER_TRACK, volumes, "volumes"))
    return;
  // Switches and enumerations have no volume, so for them the call does nothing.
  if (PMF_IS_OSS4_MIXER_SLIDER(track))
    pmf::oss4::slider_set_volume(self, PMF_OSS4_MIXER_SLIDER(track), volumes);
}

void set_mute(PmfMixer *mixer, PmfMixerTrack *track, gboolean mute) noexcept {
  if (!is_mixer(mixer))
    return;
  PmfOss4Mixer *self = as_mixer(mixer);
  MixerLock lock(self);
  if (!usable(self, track, PMF_TYPE_MIXER_TRACK))
    return;
  // An enumeration matches neither branch and is left as it is.
  if (PMF_IS_OSS4_MIXER_SLIDER(track))
    pmf::oss4::slider_set_mute(self, PMF_OSS4_MIXER_SLIDER(track), mute);
  else if (PMF_IS_OSS4_MIXER_SWITCH(track))
    pmf::oss4::switch_set(self, PMF_OSS4_MIXER_SWITCH(track), mute);
}

void set_record(PmfMixer *mixer, PmfMixerTrack *track, gboolean record) noexcept {
  if (!is_mixer(mixer))
    return;
  PmfOss4Mixer *self = as_mixer(mixer);
  MixerLock lock(self);
  if (!usable(self, track, PMF_TYPE_MIXER_TRACK))
    return;
  // Sliders offer no recording selection.
  if (!PMF_IS_OSS4_MIXER_SWITCH(track))
    return;
  if (track->flags & PMF_MIXER_TRACK_INPUT)
    pmf::oss4::switch_set(self, PMF_OSS4_MIXER_SWITCH(track), record);
  else
    PMF_WARNING_OBJECT(self, "set_record called on non-INPUT track");
}

void set_option(PmfMixer *mixer, PmfMixerOptions *options, gchar *value) noexcept {
  if (!is_mixer(mixer))
    return;
  PmfOss4Mixer *self = as_mixer(mixer);
  MixerLock lock(self);
  if (!usable(self, options, PMF_TYPE_OSS4_MIXER_ENUM, value, "value"))
    return;
  // After a refused or failed option the watch thread is woken, so that it looks at the controls
  // now and not only at its next cycle.
  if (!pmf::oss4::enum_set_option(self, PMF_OSS4_MIXER_ENUM(options), value))
    pmf::oss4::wake_up_watch_task(self);
}

const gchar *get_option(PmfMixer *mixer, PmfMixerOptions *options) noexcept {
  if (!is_mixer(mixer))
    return nullptr;
  PmfOss4Mixer *self = as_mixer(mixer);
  MixerLock lock(self);
  if (!usable(self, options, PMF_TYPE_OSS4_MIXER_ENUM))
    return nullptr;
  // The name is an interned string, so it stays valid after the lock is released and the caller
  // must not free it. NULL means that the value could not be read or has no name.
  const gchar *value = pmf::oss4::enum_get_option(self, PMF_OSS4_MIXER_ENUM(options));
  if (!value)
    pmf::oss4::wake_up_watch_task(self);
  return value;
}

PmfMixerFlags get_mixer_flags(PmfMixer *) noexcept {
  // Automatic notifications tell applications that they need not poll; the watch thread is what
  // keeps that promise.
  return PmfMixerFlags(PMF_MIXER_FLAG_AUTO_NOTIFICATIONS | PMF_MIXER_FLAG_HAS_WHITELIST |
                       PMF_MIXER_FLAG_GROUPING);
}

void mixer_init(PmfMixerClass *klass) noexcept {
  PMF_MIXER_TYPE(klass) = PMF_MIXER_HARDWARE;
  klass->list_tracks = list_tracks;
  klass->set_volume = set_volume;
  klass->get_volume = get_volume;
  klass->set_mute = set_mute;
  klass->set_record = set_record;
  klass->set_option = set_option;
  klass->get_option = get_option;
  klass->get_mixer_flags = get_mixer_flags;
}

// "device-name" of a closed mixer with a "device": the name of that device, opened briefly.
gchar *device_name(PmfOss4Mixer *self) {
  {
    // The guard ends with this block because mixer_open and mixer_close take the same lock. An
    // open mixer answers with its stored name; one without a "device" isn't opened just for this.
    pmf::MutexGuard guard(pmf::object_lock(self));
    if (self->fd != -1 || !self->device)
      return g_strdup(self->device_name);
  }
  gchar *name = nullptr;
  if (mixer_open(self, true)) {
    {
      pmf::MutexGuard guard(pmf::object_lock(self));
      // Copied before mixer_close frees the stored name. If the silent open fails, the result
      // stays NULL.
      name = g_strdup(self->device_name);
    }
    mixer_close(self);
  }
  return name;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfOss4Mixer *self = as_mixer(object);
  if (prop_id != PROP_DEVICE) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  pmf::MutexGuard guard(pmf::object_lock(self));
  // A new path during use would no longer match the open descriptor and the tracks built from it.
  if (self->fd != -1) {
    g_warning("%s: can't change \"device\" property while mixer is open", PMF_OBJECT_NAME(self));
    return;
  }
  g_free(self->device);
  self->device = g_value_dup_string(value);
  // The stored name belonged to the previous path. A NULL "device" is accepted and brings back the
  // search in mixer_open.
  g_free(std::exchange(self->device_name, nullptr));
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfOss4Mixer *self = as_mixer(object);
  switch (prop_id) {
    case PROP_DEVICE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_value_set_string(value, self->device);
      break;
    }
    case PROP_DEVICE_NAME:
      // device_name takes the lock itself, so it is called without one, and the value takes over
      // the string it allocates.
      g_value_take_string(value, device_name(self));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfOss4Mixer *self = as_mixer(element);
  // On the way up the device is opened before the parent class runs, so a failed open stops the
  // transition; the thread starts only once there is a descriptor to read.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    if (!mixer_open(self, false))
      return PMF_STATE_CHANGE_FAILURE;
    pmf::oss4::start_watch_thread(self);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_oss4_mixer_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  // On the way down the parent class goes first. The thread is joined before the close, or it
  // could go on using a closed descriptor number, which the system may already have given to
  // another file.
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL) {
    pmf::oss4::stop_watch_thread(self);
    mixer_close(self);
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfOss4Mixer *self = as_mixer(object);
  g_free(self->device);
  g_free(self->device_name);
  g_free(self->open_device);
  g_list_free(self->property_probe_list);
  g_list_free_full(self->tracks, g_object_unref);
  // The condition lives inside the private part, so it is cleared before that is deleted; the
  // parent's finalize comes last because it ends the instance.
  g_cond_clear(&self->priv->watch_cond);
  pmf_oss4_mixer_private_delete(self);
  G_OBJECT_CLASS(pmf_oss4_mixer_parent_class)->finalize(object);
}

}  // namespace

static void pmf_oss4_mixer_class_init(PmfOss4MixerClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "Device",
                          "OSS mixer device (e.g. /dev/oss/hdaudio0/mix0 or /dev/mixerN) "
                          "(NULL = use first mixer device found)",
                          NULL, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_DEVICE_NAME,
      g_param_spec_string("device-name", "Device name", "Human-readable name of the sound device",
                          NULL, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_set_details_simple(element_class, "OSS v4 Audio Mixer", "Generic/Audio",
                                       "Control sound input and output levels with OSS4",
                                       "Plumora developers");
  element_class->change_state = change_state;
}

static void pmf_oss4_mixer_init(PmfOss4Mixer *self) {
  // Instances start zero-filled, and 0 is a valid descriptor, so "closed" has to be set
  // explicitly.
  self->fd = -1;
  self->need_update = TRUE;
  self->priv = pmf_oss4_mixer_private_new(self);
  g_cond_init(&self->priv->watch_cond);
}
