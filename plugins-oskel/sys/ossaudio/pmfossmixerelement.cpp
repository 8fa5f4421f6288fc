// "ossmixer": the classic OSS mixer as an element.
#include "plugins-oskel/sys/ossaudio/pmfossmixerelement.h"

#include <pmf/cxx/lock.h>
#include <pmf/interfaces/implementsinterface.h>

#include "plugins-oskel/sys/ossaudio/pmfosshelper.h"

// Wraps one PmfOssMixer in an element whose state decides when the mixer device is open. Going
// from NULL to READY opens the device named by the "device" property, and going back frees it once
// the parent class has finished its part. In between, the mixer interface functions pass their
// calls on to the pmf_ossmixer functions, and the interface reports itself as supported just while
// a mixer exists. The object lock guards the device path, not the mixer pointer, so interface
// calls must not overlap the change back to NULL.
#define PMF_CAT_DEFAULT pmf_oss_debug

namespace {

// GObject property ids start at 1, so 0 is kept as a placeholder.
enum { PROP_0, PROP_DEVICE, PROP_DEVICE_NAME };

// Used as the property's default, at instance init and when the property is set to NULL, so that
// the path is not NULL.
constexpr const char *kDefaultDevice = "/dev/mixer";

// Declared ahead because the type definition below names them, while code further down needs the
// parent class pointer that definition creates.
void implements_init(PmfImplementsInterfaceClass *klass) noexcept;
void mixer_init(PmfMixerClass *klass) noexcept;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfOssMixerElement, pmf_oss_mixer_element, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_MIXER, mixer_init))

namespace {

// Interface pointers can be cast the same way, because a GObject interface pointer is the address
// of the instance itself.
PmfOssMixerElement *as_mixer_element(gpointer object) {
  return reinterpret_cast<PmfOssMixerElement *>(object);
}

// Depends on the state as well as the type: before the device is open there is nothing to control.
gboolean supported(PmfImplementsInterface *iface, GType iface_type) noexcept {
  return iface_type == PMF_TYPE_MIXER && as_mixer_element(iface)->mixer != nullptr;
}

void implements_init(PmfImplementsInterfaceClass *klass) noexcept {
  klass->supported = supported;
}

// Like the four functions after it, this guards against use while the element is in NULL, when
// there is no mixer to pass on.
const GList *list_tracks(PmfMixer *mixer) noexcept {
  PmfOssMixerElement *self = as_mixer_element(mixer);
  g_return_val_if_fail(self->mixer != NULL, NULL);
  return pmf_ossmixer_list_tracks(self->mixer);
}

void set_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  PmfOssMixerElement *self = as_mixer_element(mixer);
  g_return_if_fail(self->mixer != NULL);
  pmf_ossmixer_set_volume(self->mixer, track, volumes);
}

void get_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  PmfOssMixerElement *self = as_mixer_element(mixer);
  g_return_if_fail(self->mixer != NULL);
  pmf_ossmixer_get_volume(self->mixer, track, volumes);
}

void set_mute(PmfMixer *mixer, PmfMixerTrack *track, gboolean mute) noexcept {
  PmfOssMixerElement *self = as_mixer_element(mixer);
  g_return_if_fail(self->mixer != NULL);
  pmf_ossmixer_set_mute(self->mixer, track, mute);
}

void set_record(PmfMixer *mixer, PmfMixerTrack *track, gboolean record) noexcept {
  PmfOssMixerElement *self = as_mixer_element(mixer);
  g_return_if_fail(self->mixer != NULL);
  pmf_ossmixer_set_record(self->mixer, track, record);
}

void mixer_init(PmfMixerClass *klass) noexcept {
  klass->mixer_type = PMF_MIXER_HARDWARE;
  klass->list_tracks = list_tracks;
  klass->set_volume = set_volume;
  klass->get_volume = get_volume;
  klass->set_mute = set_mute;
  klass->set_record = set_record;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfOssMixerElement *self = as_mixer_element(element);
  // The device is opened before the parent class changes state, so a failure stops the transition
  // early. A mixer still open, as after an upward change the parent class refused, is kept and not
  // opened a second time.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !self->mixer) {
    gchar *device;
    {
      // The path is copied under the lock, because a property change may free the string at any
      // moment; opening the device and posting the error then run without the lock.
      pmf::MutexGuard guard(pmf::object_lock(self));
      device = g_strdup(self->device);
    }
    self->mixer = pmf_ossmixer_new(device, PMF_OSS_MIXER_ALL);
    if (!self->mixer) {
      PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_READ_WRITE, (NULL),
                        ("Failed to open oss mixer device '%s'", device));
      g_free(device);
      return PMF_STATE_CHANGE_FAILURE;
    }
    g_free(device);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_oss_mixer_element_parent_class)->change_state(element, transition);
  // Freed after the parent class has gone down, and kept if it failed, since the element then has
  // not reached NULL.
  if (ret != PMF_STATE_CHANGE_FAILURE && transition == PMF_STATE_CHANGE_READY_TO_NULL &&
      self->mixer) {
    pmf_ossmixer_free(self->mixer);
    self->mixer = nullptr;
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfOssMixerElement *self = as_mixer_element(object);
  if (prop_id != PROP_DEVICE) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  // An open mixer is unaffected; the new path is used at the next opening.
  pmf::MutexGuard guard(pmf::object_lock(self));
  g_free(self->device);
  self->device = g_value_dup_string(value);
  if (!self->device)
    self->device = g_strdup(kDefaultDevice);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfOssMixerElement *self = as_mixer_element(object);
  switch (prop_id) {
    // The braces end the guard's scope within this case; the lock is held until the string has
    // been copied into the value.
    case PROP_DEVICE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_value_set_string(value, self->device);
      break;
    }
    case PROP_DEVICE_NAME:
      // The name belongs to the open mixer, so it reads as NULL while there is none.
      g_value_set_string(value, self->mixer ? self->mixer->cardname : nullptr);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

// No lock is needed for the path, because the last reference is gone. An element dropped with its
// mixer still open has it closed here, before the parent class tears down the rest.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfOssMixerElement *self = as_mixer_element(object);
  g_free(self->device);
  if (self->mixer)
    pmf_ossmixer_free(self->mixer);
  G_OBJECT_CLASS(pmf_oss_mixer_element_parent_class)->finalize(object);
}

}  // namespace

static void pmf_oss_mixer_element_class_init(PmfOssMixerElementClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "Device", "OSS mixer device (usually /dev/mixer)",
                          kDefaultDevice, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_DEVICE_NAME,
      g_param_spec_string("device-name", "Device name", "Human-readable name of the sound device",
                          nullptr, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_set_details_simple(element_class, "OSS Mixer", "Generic/Audio",
                                       "Control sound input and output levels with OSS",
                                       "Plumora developers");
  // The hook calls the parent class itself, between opening and freeing.
  element_class->change_state = change_state;
}

// The lock is skipped because no other thread can know the instance yet.
static void pmf_oss_mixer_element_init(PmfOssMixerElement *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->device = g_strdup(kDefaultDevice);
  self->mixer = nullptr;
}
