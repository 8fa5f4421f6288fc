// The mixer and implements-interface functions the module's elements share: each forwards to
// the controller or the probe the element owns.
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/propertyprobe.h>

#include "plugins-oskel/ext/pulseaudio/pulsemixerctrl.h"
#include "plugins-oskel/ext/pulseaudio/pulseprobe.h"

namespace {

// Fills the function tables of the mixer and implements-interface interfaces for the module's
// elements. Each mixer function looks up its controller through ctrl_of, which finds the one
// pmf_pulsemixer_ctrl_new attached to the object, and passes the call on. Without a controller the
// call logs a critical message and does nothing, or returns NULL or no flags. The support check
// looks for the same controller, so an element offers the mixer only while one is attached.
PmfPulseMixerCtrl *ctrl_of(PmfMixer *mixer, const char *function) {
  // The caller passes its own G_STRFUNC as |function|, so the message names the mixer function
  // that was called and not this helper.
  if (!mixer) {
    g_return_if_fail_warning(G_LOG_DOMAIN, function, "this != NULL");
    return nullptr;
  }
  PmfPulseMixerCtrl *ctrl = pmf_pulsemixer_ctrl_of(mixer);
  if (!ctrl)
    g_return_if_fail_warning(G_LOG_DOMAIN, function, "this->mixer != NULL");
  return ctrl;
}

const GList *list_tracks(PmfMixer *mixer) noexcept {
  PmfPulseMixerCtrl *ctrl = ctrl_of(mixer, G_STRFUNC);
  return ctrl ? pmf_pulsemixer_ctrl_list_tracks(ctrl) : nullptr;
}

void set_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  if (PmfPulseMixerCtrl *ctrl = ctrl_of(mixer, G_STRFUNC))
    pmf_pulsemixer_ctrl_set_volume(ctrl, track, volumes);
}

void get_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  if (PmfPulseMixerCtrl *ctrl = ctrl_of(mixer, G_STRFUNC))
    pmf_pulsemixer_ctrl_get_volume(ctrl, track, volumes);
}

void set_mute(PmfMixer *mixer, PmfMixerTrack *track, gboolean mute) noexcept {
  if (PmfPulseMixerCtrl *ctrl = ctrl_of(mixer, G_STRFUNC))
    pmf_pulsemixer_ctrl_set_mute(ctrl, track, mute);
}

void set_record(PmfMixer *mixer, PmfMixerTrack *track, gboolean record) noexcept {
  if (PmfPulseMixerCtrl *ctrl = ctrl_of(mixer, G_STRFUNC))
    pmf_pulsemixer_ctrl_set_record(ctrl, track, record);
}

PmfMixerFlags get_mixer_flags(PmfMixer *mixer) noexcept {
  PmfPulseMixerCtrl *ctrl = ctrl_of(mixer, G_STRFUNC);
  return ctrl ? pmf_pulsemixer_ctrl_get_mixer_flags(ctrl) : PMF_MIXER_FLAG_NONE;
}

gboolean supported(PmfImplementsInterface *iface, GType iface_type) noexcept {
  if (iface_type == PMF_TYPE_MIXER)
    return pmf_pulsemixer_ctrl_of(iface) != nullptr;
  // The type test comes first and stops the probe lookup for an element whose type does not
  // implement the probe at all.
  if (iface_type == PMF_TYPE_PROPERTY_PROBE)
    return g_type_is_a(G_OBJECT_TYPE(iface), PMF_TYPE_PROPERTY_PROBE) &&
           pmf_pulseprobe_of(iface) != nullptr;
  return FALSE;
}

}  // namespace

void pmf_pulsemixer_ctrl_interface_init(gpointer g_iface, gpointer) {
  auto *klass = static_cast<PmfMixerClass *>(g_iface);
  klass->mixer_type = PMF_MIXER_HARDWARE;
  klass->list_tracks = list_tracks;
  klass->set_volume = set_volume;
  klass->get_volume = get_volume;
  klass->set_mute = set_mute;
  klass->set_record = set_record;
  klass->get_mixer_flags = get_mixer_flags;
}

void pmf_pulse_implements_interface_init(gpointer g_iface, gpointer) {
  static_cast<PmfImplementsInterfaceClass *>(g_iface)->supported = supported;
}
