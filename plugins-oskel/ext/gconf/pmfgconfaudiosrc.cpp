// PmfGConfAudioSrc: the audio source configured in GConf.

#include "plugins-oskel/ext/gconf/pmfgconfaudiosrc.h"

#include "plugins-oskel/ext/gconf/gconfelement.h"

// Keeps an audio source in step with one GConf key. Init has the shared pmf::gconf code watch the
// key, and both a change of the key and a state change go back to that code with the role table.
// The table's callbacks supply the key, a newly made source and the way to install it. Dispose
// ends the watch before the parent class is disposed.
G_DEFINE_TYPE(PmfGConfAudioSrc, pmf_gconf_audio_src, PMF_TYPE_SWITCH_SRC)

namespace {

const gchar *key(PmfElement *) {
  return "default/audiosrc";
}

// The configured element, read from the key again, else the fallback.
PmfElement *render(const gchar *) {
  // The argument is ignored, so the child follows what the key holds at this call, even if that
  // differs from the description passed in.
  return pmf_gconf_get_default_audio_src();
}

pmf::gconf::Fields fields(PmfElement *element) {
  auto *self = PMF_GCONF_AUDIO_SRC(element);
  return {&self->client, &self->gconf_notify_id, &self->gconf_str};
}

gboolean set_child(PmfElement *element, PmfElement *child) {
  return pmf_switch_src_set_child(PMF_SWITCH_SRC(element), child);
}

// One constant table serves all instances; what differs between them is reached through the fields
// callback.
const pmf::gconf::Role role = {
    .key = key,
    .render = render,
    .log_strings = false,
    .unchanged = "GConf key was updated, but it didn't change",
    .error_text = "Failed to render audio src from GConf",
    .done = "done changing gconf audio src",
    .set_child = set_child,
    .fields = fields,
};

// cb_toggle_element: the key changed. Default main context.
void cb_toggle_element(GConfClient *, guint, GConfEntry *, gpointer element) noexcept {
  pmf::gconf::change_child(PMF_ELEMENT(element), role);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  return pmf::gconf::change_state(element, role,
                                  PMF_ELEMENT_CLASS(pmf_gconf_audio_src_parent_class), transition);
}

void dispose(GObject *object) noexcept {
  pmf::gconf::unwatch(role, PMF_ELEMENT(object));
  G_OBJECT_CLASS(pmf_gconf_audio_src_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  pmf::gconf::finalize(role, PMF_ELEMENT(object));
  G_OBJECT_CLASS(pmf_gconf_audio_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gconf_audio_src_class_init(PmfGConfAudioSrcClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "GConf audio source",
                                       "Source/Audio",
                                       "Audio source embedding the GConf-settings for audio input",
                                       "Plumora developers <plumora-devel@lists.plumora.org>");
}

static void pmf_gconf_audio_src_init(PmfGConfAudioSrc *self) {
  // This is the key that key() names relative to PMF_GCONF_DIR, here in absolute form; change both
  // together, or the element watches one key and reads another.
  pmf::gconf::watch_key(PMF_ELEMENT(self), role, PMF_GCONF_DIR "/default/audiosrc",
                        cb_toggle_element);
}
