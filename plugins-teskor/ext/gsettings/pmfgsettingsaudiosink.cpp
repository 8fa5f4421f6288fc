// PmfGSettingsAudioSink: the audio sink configured by GSettings.

#include "plugins-teskor/ext/gsettings/pmfgsettingsaudiosink.h"

#include "plugins-teskor/ext/gsettings/gsettingselement.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>

// Binds the shared GSettings code to a sink switch bin whose settings key depends on a profile.
// The constant role carries the key table, the key filter and two callbacks; instance set-up,
// state changes, a new profile and finalize each hand it to the shared functions. Those reach the
// instance through the pointers that fields returns and install the child through set_child.
// Reading the profile back needs no shared code, just the object lock.
#define PMF_CAT_DEFAULT pmf_gsettings_debug

G_DEFINE_TYPE(PmfGSettingsAudioSink, pmf_gsettings_audio_sink, PMF_TYPE_SWITCH_SINK)

namespace {

// GObject reserves property id 0, so real ids start at 1.
enum { PROP_0, PROP_PROFILE };

// The last row ends the table: GLib stops at the null name, not at the value 0, which a real entry
// may also have.
constexpr GEnumValue kProfileValues[] = {
    {PMF_GSETTINGS_AUDIOSINK_PROFILE_SOUNDS, "Sound Events", "sounds"},
    {PMF_GSETTINGS_AUDIOSINK_PROFILE_MUSIC, "Music and Movies (default)", "music"},
    {PMF_GSETTINGS_AUDIOSINK_PROFILE_CHAT, "Audio/Video Conferencing", "chat"},
    {0, nullptr, nullptr},
};

// Kept in the order of the rows of kProfileValues: sounds, music, chat.
const gchar *const kProfileKeys[] = {"sounds-audiosink", "music-audiosink", "chat-audiosink"};

// True for all three profile keys whichever profile is set: a change of "chat-audiosink" counts
// even while the profile is music.
bool concerns(const gchar *key) {
  return g_str_has_suffix(key, "audiosink");
}

// The initialisers are positional, so they must follow the member order of Fields. The cast lets
// the shared code handle the enum field as a plain gint.
pmf::gsettings::Fields fields(PmfElement *element) {
  auto *self = PMF_GSETTINGS_AUDIO_SINK(element);
  return {&self->settings,        &self->context,       &self->loop,        &self->changed_id,
          (gint *)&self->profile, &self->gsettings_str, &self->change_lock, &self->thread};
}

gboolean set_child(PmfElement *element, PmfElement *child) {
  return pmf_switch_sink_set_child(PMF_SWITCH_SINK(element), child);
}

const pmf::gsettings::Role role = {
    .key = nullptr,
    .profile_keys = kProfileKeys,
    .concerns = concerns,
    .render_error = "Failed to render audio sink from GSettings",
    .set_child = set_child,
    .fields = fields,
};

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  return pmf::gsettings::change_state(
      element, role, PMF_ELEMENT_CLASS(pmf_gsettings_audio_sink_parent_class), transition);
}

void finalize(GObject *object) noexcept {
  pmf::gsettings::finalize(PMF_ELEMENT(object), role);
  G_OBJECT_CLASS(pmf_gsettings_audio_sink_parent_class)->finalize(object);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_PROFILE:
      // The value is not stored here: another profile means another key, so set_profile has to
      // store it and rebuild the child together.
      pmf::gsettings::set_profile(PMF_ELEMENT(object), role, g_value_get_enum(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_GSETTINGS_AUDIO_SINK(object);
  switch (prop_id) {
    // The braces end the guard's scope inside this case; without them the jump to default would
    // cross its initialisation, which C++ rejects.
    case PROP_PROFILE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_value_set_enum(value, self->profile);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

GType pmf_gsettings_audio_sink_profile_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfGSettingsAudioSinkProfile", kProfileValues);
}

static void pmf_gsettings_audio_sink_class_init(PmfGSettingsAudioSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = finalize;
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  g_object_class_install_property(
      gobject_class, PROP_PROFILE,
      g_param_spec_enum("profile", "Profile", "Profile",
                        pmf_gsettings_audio_sink_profile_get_type(),
                        PMF_GSETTINGS_AUDIOSINK_PROFILE_SOUNDS,
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "GSettings audio sink", "Sink/Audio",
      "Audio sink embedding the GSettings preferences for audio output",
      "Plumora developers <plumora-devel@lists.plumora.org>");
}

static void pmf_gsettings_audio_sink_init(PmfGSettingsAudioSink *self)
    PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf::gsettings::init(PMF_ELEMENT(self), role);
  // Written without the object lock, as no other thread can know the instance yet; that is why the
  // thread analysis is off for this function.
  self->profile = PMF_GSETTINGS_AUDIOSINK_PROFILE_MUSIC;
}
