// "alsamixer": an ALSA mixer device as an element.

#include "plugins-vellam/ext/alsa/pmfalsamixerelement.h"

#include <pmf/cxx/lock.h>
#include <pmf/interfaces/implementsinterface.h>

namespace {

// Offers an ALSA mixer device as an element with the mixer interface. Going from NULL to READY
// opens the device named by the property, and a successful return to NULL closes it. In between,
// the interface handlers pass their calls to the Mixer object. That pointer is NULL while the
// device is closed, so the handlers check it first and the element then reports the interface as
// unsupported. The device name is shared with the property functions and guarded by the object
// lock.
enum { PROP_0, PROP_DEVICE };

// Declared ahead because the type macro below names both functions, while their bodies need
// handlers defined after it.
void implements_init(PmfImplementsInterfaceClass *klass) noexcept;
void mixer_init(PmfMixerClass *klass) noexcept;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfAlsaMixerElement, pmf_alsa_mixer_element, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_MIXER, mixer_init))

namespace {

pmf::alsa::Mixer *mixer_of(gpointer object) {
  return reinterpret_cast<PmfAlsaMixerElement *>(object)->mixer;
}

// The type always implements the mixer interface, but an instance can serve it only while its
// mixer is open, so callers have to ask each instance.
gboolean supported(PmfImplementsInterface *iface, GType iface_type) noexcept {
  return iface_type == PMF_TYPE_MIXER && mixer_of(iface) != nullptr;
}

void implements_init(PmfImplementsInterfaceClass *klass) noexcept {
  klass->supported = supported;
}

const GList *list_tracks(PmfMixer *mixer) noexcept {
  pmf::alsa::Mixer *m = mixer_of(mixer);
  // Calling this while the device is closed is a programming error: it is logged and NULL is
  // returned. The other handlers do the same.
  g_return_val_if_fail(m != nullptr, nullptr);
  // The list stays owned by the mixer, so the caller must not free it or use it after the element
  // returns to NULL.
  return m->tracks();
}

void set_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  pmf::alsa::Mixer *m = mixer_of(mixer);
  g_return_if_fail(m != nullptr);
  m->set_volume(track, volumes);
}

void get_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  pmf::alsa::Mixer *m = mixer_of(mixer);
  g_return_if_fail(m != nullptr);
  m->get_volume(track, volumes);
}

void set_mute(PmfMixer *mixer, PmfMixerTrack *track, gboolean mute) noexcept {
  pmf::alsa::Mixer *m = mixer_of(mixer);
  g_return_if_fail(m != nullptr);
  m->set_mute(track, mute);
}

void set_record(PmfMixer *mixer, PmfMixerTrack *track, gboolean record) noexcept {
  pmf::alsa::Mixer *m = mixer_of(mixer);
  g_return_if_fail(m != nullptr);
  m->set_record(track, record);
}

void set_option(PmfMixer *mixer, PmfMixerOptions *options, gchar *value) noexcept {
  pmf::alsa::Mixer *m = mixer_of(mixer);
  g_return_if_fail(m != nullptr);
  m->set_option(options, value);
}

const gchar *get_option(PmfMixer *mixer, PmfMixerOptions *options) noexcept {
  pmf::alsa::Mixer *m = mixer_of(mixer);
  g_return_val_if_fail(m != nullptr, nullptr);
  return m->get_option(options);
}

void mixer_init(PmfMixerClass *klass) noexcept {
  klass->mixer_type = PMF_MIXER_HARDWARE;
  klass->list_tracks = list_tracks;
  klass->set_volume = set_volume;
  klass->get_volume = get_volume;
  klass->set_mute = set_mute;
  klass->set_record = set_record;
  klass->set_option = set_option;
  klass->get_option = get_option;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *self = reinterpret_cast<PmfAlsaMixerElement *>(element);
  // The device is opened before the parent class handles the change, so a failed open stops it
  // early. The test for an existing mixer keeps a repeated attempt from opening a second one and
  // losing the first.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !self->mixer) {
    gchar *device;
    {
      // The name is copied so that the open runs without the lock, while set_property may replace
      // the string.
      pmf::MutexGuard guard(pmf::object_lock(self));
      device = g_strdup(self->device);
    }
    self->mixer = pmf::alsa::Mixer::open(element, device);
    g_free(device);
    if (!self->mixer)
      return PMF_STATE_CHANGE_FAILURE;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_alsa_mixer_element_parent_class)->change_state(element, transition);
  // On the way down the parent class goes first, and the mixer is deleted only if it succeeded.
  // Resetting the pointer makes the interface unsupported again and lets the next start open the
  // device anew.
  if (ret != PMF_STATE_CHANGE_FAILURE && transition == PMF_STATE_CHANGE_READY_TO_NULL) {
    delete self->mixer;
    self->mixer = nullptr;
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *self = reinterpret_cast<PmfAlsaMixerElement *>(object);
  if (prop_id != PROP_DEVICE) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  // The lock covers both the free and the replacement, so a reader does not see a freed name. An
  // open mixer keeps its device; the new name is used at the next change from NULL to READY.
  pmf::MutexGuard guard(pmf::object_lock(self));
  g_free(self->device);
  self->device = g_value_dup_string(value);
  if (!self->device)
    self->device = g_strdup("default");
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *self = reinterpret_cast<PmfAlsaMixerElement *>(object);
  if (prop_id != PROP_DEVICE) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  pmf::MutexGuard guard(pmf::object_lock(self));
  g_value_set_string(value, self->device);
}

// Nobody else holds a reference by now, so the lock is not needed. The mixer may still be there if
// the element never returned to NULL, and deleting a NULL pointer does nothing. The parent's
// finalize comes last, as it ends the instance.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  auto *self = reinterpret_cast<PmfAlsaMixerElement *>(object);
  g_free(self->device);
  delete self->mixer;
  G_OBJECT_CLASS(pmf_alsa_mixer_element_parent_class)->finalize(object);
}

}  // namespace

static void pmf_alsa_mixer_element_class_init(PmfAlsaMixerElementClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "Device",
                          "ALSA device, as defined in an asound configuration file", "default",
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_set_details_simple(element_class, "Alsa mixer", "Generic/Audio",
                                       "Control sound input and output levels with ALSA",
                                       "Plumora developers");
}

static void pmf_alsa_mixer_element_init(PmfAlsaMixerElement *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // No other thread can know the instance yet, so the name is set without the lock. It matches the
  // default declared for the property.
  self->device = g_strdup("default");
}
