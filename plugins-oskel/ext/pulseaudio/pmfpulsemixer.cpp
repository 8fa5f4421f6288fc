// "pulsemixer": the mixer of a PulseAudio sink or source as an element.
#include "plugins-oskel/ext/pulseaudio/pmfpulsemixer.h"

#include <pmf/cxx/lock.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/propertyprobe.h>

#include <mutex>

#include "plugins-oskel/ext/pulseaudio/pulseutil.h"

// Wraps a mixer controller in an element: change_state makes it from the current server and device
// strings on the way to READY and frees it on the way back to NULL. The strings are guarded by the
// object lock, while device_name reads the controller under the state lock. Setting a new server
// or device changes the strings, and the server also reaches the probe, but a controller that
// already exists is not told.
#define PMF_CAT_DEFAULT pmf_pulse_debug

namespace {

enum { PROP_0, PROP_SERVER, PROP_DEVICE, PROP_DEVICE_NAME };

}  // namespace

// The macro declares pmf_pulsemixer_parent_class, through which change_state and finalize chain
// up, so it has to stand before them.
G_DEFINE_TYPE_WITH_CODE(
    PmfPulseMixer, pmf_pulsemixer, PMF_TYPE_ELEMENT,
    G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, pmf_pulse_implements_interface_init)
        G_IMPLEMENT_INTERFACE(PMF_TYPE_MIXER, pmf_pulsemixer_ctrl_interface_init)
            G_IMPLEMENT_INTERFACE(PMF_TYPE_PROPERTY_PROBE, pmf_pulseprobe_interface_init))

namespace {

PmfPulseMixer *as_mixer(gpointer object) {
  return reinterpret_cast<PmfPulseMixer *>(object);
}

void free_mixer(PmfPulseMixer *self) {
  if (self->mixer) {
    pmf_pulsemixer_ctrl_free(self->mixer);
    self->mixer = nullptr;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfPulseMixer *self = as_mixer(element);
  // If the parent class fails this step the controller stays, and the next attempt uses it instead
  // of making a second one.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !self->mixer) {
    gchar *server, *device;
    {
      // set_property may free and replace the strings from another thread. The copies let the
      // controller be made without holding the object lock.
      pmf::MutexGuard guard(pmf::object_lock(self));
      server = g_strdup(self->server);
      device = g_strdup(self->device);
    }
    // Without a server READY fails as the module's devices do; without the device the mixer
    // interface is just not available.
    gboolean unreachable = FALSE;
    self->mixer = pmf_pulsemixer_ctrl_new(G_OBJECT(self), server, device, PMF_PULSEMIXER_UNKNOWN,
                                          element, &unreachable);
    g_free(server);
    g_free(device);
    if (unreachable)
      return PMF_STATE_CHANGE_FAILURE;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_pulsemixer_parent_class)->change_state(element, transition);
  // Done after the parent class has handled the step, and whatever it returned.
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL)
    free_mixer(self);
  return ret;
}

// "Playback: DESCRIPTION" or "Capture: DESCRIPTION", or NULL without a controller.
gchar *device_name(PmfPulseMixer *self) {
  // The controller is made and freed by state changes, under the state lock.
  pmf::RecMutexLockable state_lock(PMF_STATE_GET_LOCK(self));
  // Held to the end of the function, so the controller cannot be freed between the test and its
  // last use.
  std::scoped_lock state_guard(state_lock);
  if (!self->mixer)
    return nullptr;
  gchar *description = pmf_pulsemixer_ctrl_dup_description(self->mixer);
  const bool sink = pmf_pulsemixer_ctrl_get_device_type(self->mixer) == PMF_PULSEMIXER_SINK;
  // A sink described as "Built-in Audio" gives "Playback: Built-in Audio"; without a description
  // only "Playback: " is left. A device type other than sink counts as capture.
  gchar *name =
      g_strdup_printf("%s: %s", sink ? "Playback" : "Capture", description ? description : "");
  g_free(description);
  return name;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfPulseMixer *self = as_mixer(object);
  switch (prop_id) {
    case PROP_SERVER: {
      {
        // The inner scope drops the object lock before the probe is called. The probe gets the
        // string from the value, because self->server may be replaced by another thread once the
        // lock is gone.
        pmf::MutexGuard guard(pmf::object_lock(self));
        g_free(self->server);
        self->server = g_value_dup_string(value);
      }
      pmf_pulseprobe_set_server(self->probe, g_value_get_string(value));
      break;
    }
    case PROP_DEVICE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_free(self->device);
      self->device = g_value_dup_string(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfPulseMixer *self = as_mixer(object);
  switch (prop_id) {
    case PROP_SERVER: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      // g_value_set_string copies, so the value stays valid when the property is set again later.
      g_value_set_string(value, self->server);
      break;
    }
    case PROP_DEVICE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_value_set_string(value, self->device);
      break;
    }
    case PROP_DEVICE_NAME:
      // The value takes over the new string and frees it; NULL stands for no controller.
      g_value_take_string(value, device_name(self));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfPulseMixer *self = as_mixer(object);
  // Finalizing starts when the last reference is gone, so the strings are freed without the object
  // lock. The parent class comes last, as the instance must not be used after it.
  g_free(self->server);
  g_free(self->device);
  free_mixer(self);
  pmf_pulseprobe_free(self->probe);
  G_OBJECT_CLASS(pmf_pulsemixer_parent_class)->finalize(object);
}

}  // namespace

static void pmf_pulsemixer_class_init(PmfPulseMixerClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  constexpr auto kReadWrite = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_SERVER,
      g_param_spec_string("server", "Server", "The PulseAudio server to connect to", nullptr,
                          kReadWrite));
  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "Device", "The PulseAudio sink or source to control", nullptr,
                          kReadWrite));
  // Read-only, and worked out from the controller at each read.
  g_object_class_install_property(
      gobject_class, PROP_DEVICE_NAME,
      g_param_spec_string("device-name", "Device name", "Human-readable name of the sound device",
                          nullptr, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_set_details_simple(element_class, "PulseAudio Mixer", "Generic/Audio",
                                       "Control sound input and output levels for PulseAudio",
                                       "Plumora developers");
}

static void pmf_pulsemixer_init(PmfPulseMixer *self) {
  // Both flags are TRUE because "device" may name a sink or a source.
  self->probe = pmf_pulseprobe_new(G_OBJECT(self), G_OBJECT_GET_CLASS(self), PROP_DEVICE, nullptr,
                                   TRUE, TRUE);
}
