// PmfGConfAudioSink: the audio sink configured in GConf, one key per profile.

#include "plugins-oskel/ext/gconf/pmfgconfaudiosink.h"

#include "plugins-oskel/ext/gconf/gconfelement.h"

#include <pmf/cxx/enumtype.h>

#include <utility>

// Keeps an audio sink in step with the desktop's settings: a switch bin that watches one GConf key
// at a time, chosen by its profile property. Init takes a client reference, monitors the settings
// directory and subscribes to the key of the sounds profile. State changes and key notifications
// both go to the shared pmf::gconf functions, which get the role table and, through it, this
// type's callbacks and fields. Dispose drops the subscription first and the client after it.
#define PMF_CAT_DEFAULT pmf_gconf_debug

G_DEFINE_TYPE(PmfGConfAudioSink, pmf_gconf_audio_sink, PMF_TYPE_SWITCH_SINK)

namespace {

enum { PROP_0, PROP_PROFILE };

// NONE is left out, so GObject's validation turns away 3 as a property value before set_property
// sees it; the null row ends the table for GLib.
constexpr GEnumValue kProfileValues[] = {
    {PMF_GCONF_PROFILE_SOUNDS, "Sound Events", "sounds"},
    {PMF_GCONF_PROFILE_MUSIC, "Music and Movies", "music"},
    {PMF_GCONF_PROFILE_CHAT, "Audio/Video Conferencing", "chat"},
    {0, nullptr, nullptr},
};

const gchar *key(PmfElement *element) {
  const PmfGConfProfile profile = PMF_GCONF_AUDIO_SINK(element)->profile;
  if (profile == PMF_GCONF_PROFILE_NONE)
    return nullptr;
  PMF_DEBUG_OBJECT(element, "Creating new child for profile %d", profile);
  return pmf_gconf_get_key_for_sink_profile(profile);
}

// The description passed in decides the child; one that builds no element gives a new
// autoaudiosink, and NULL comes back when that can't be made either.
PmfElement *render(const gchar *value) {
  return pmf_gconf_render_bin_with_default(value, "autoaudiosink");
}

pmf::gconf::Fields fields(PmfElement *element) {
  auto *self = PMF_GCONF_AUDIO_SINK(element);
  return {&self->client, &self->notify_id, &self->gconf_str};
}

gboolean set_child(PmfElement *element, PmfElement *child) {
  return pmf_switch_sink_set_child(PMF_SWITCH_SINK(element), child);
}

const pmf::gconf::Role role = {
    .key = key,
    .render = render,
    .log_strings = true,
    .unchanged = "GConf key was updated, but it didn't change. Ignoring",
    .error_text = "Failed to render audio sink from GConf",
    .done = "done changing gconf audio sink",
    .set_child = set_child,
    .fields = fields,
};

// cb_change_child: the profile's key changed. Default main context.
void cb_change_child(GConfClient *, guint, GConfEntry *, gpointer element) noexcept {
  pmf::gconf::change_child(PMF_ELEMENT(element), role);
}

// Moves the subscription to the key of |profile|; the child is rebuilt at the next start or
// when that key changes.
void pmf_gconf_switch_profile(PmfGConfAudioSink *self, PmfGConfProfile profile) {
  // Without a client nothing changes, not even the stored profile; that is the state after
  // dispose.
  if (!self->client)
    return;
  // Going from music to chat removes the music notification, clears the id, stores 2 and
  // subscribes to the chat key. The old profile must still be in place here, as the log line looks
  // up its key.
  if (self->notify_id) {
    PMF_DEBUG_OBJECT(self, "Unsubscribing old key %s for profile %d",
                     pmf_gconf_get_key_for_sink_profile(self->profile), self->profile);
    gconf_client_notify_remove(self->client, self->notify_id);
    self->notify_id = 0;
  }
  self->profile = profile;
  // NONE ends here with notify_id at 0, which is how dispose uses this function.
  if (profile == PMF_GCONF_PROFILE_NONE)
    return;
  const gchar *profile_key = pmf_gconf_get_key_for_sink_profile(profile);
  PMF_DEBUG_OBJECT(self, "Subscribing to key %s for profile %d", profile_key, profile);
  // GConf gets a bare pointer to the element and takes no reference, so the notification has to be
  // removed before the element is freed.
  self->notify_id =
      gconf_client_notify_add(self->client, profile_key, cb_change_child, self, nullptr, nullptr);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_PROFILE:
      pmf_gconf_switch_profile(PMF_GCONF_AUDIO_SINK(object),
                               PmfGConfProfile(g_value_get_enum(value)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_PROFILE:
      g_value_set_enum(value, PMF_GCONF_AUDIO_SINK(object)->profile);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  return pmf::gconf::change_state(element, role,
                                  PMF_ELEMENT_CLASS(pmf_gconf_audio_sink_parent_class), transition);
}

void dispose(GObject *object) noexcept {
  auto *self = PMF_GCONF_AUDIO_SINK(object);
  // Unsubscribing needs the client, so it comes before the release; a repeated dispose finds the
  // client NULL and does neither.
  pmf_gconf_switch_profile(self, PMF_GCONF_PROFILE_NONE);
  if (self->client)
    g_object_unref(std::exchange(self->client, nullptr));
  G_OBJECT_CLASS(pmf_gconf_audio_sink_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  pmf::gconf::finalize(role, PMF_ELEMENT(object));
  G_OBJECT_CLASS(pmf_gconf_audio_sink_parent_class)->finalize(object);
}

}  // namespace

GType pmf_gconf_profile_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfGConfProfile", kProfileValues);
}

static void pmf_gconf_audio_sink_class_init(PmfGConfAudioSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_PROFILE,
      g_param_spec_enum("profile", "Profile", "Profile", pmf_gconf_profile_get_type(),
                        PMF_GCONF_PROFILE_SOUNDS,
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "GConf audio sink", "Sink/Audio",
                                       "Audio sink embedding the GConf-settings for audio output",
                                       "Plumora developers <plumora-devel@lists.plumora.org>");
}

static void pmf_gconf_audio_sink_init(PmfGConfAudioSink *self) {
  pmf::gconf::reset(PMF_ELEMENT(self), role);
  // Zero would mean the sounds profile, so the state without a subscription has to be set
  // explicitly.
  self->profile = PMF_GCONF_PROFILE_NONE;
  self->client = GCONF_CLIENT(g_object_ref(pmf_gconf_get_client()));
  // GConfClient reports changes only below directories it was told to monitor, so this precedes
  // the subscription.
  gconf_client_add_dir(self->client, PMF_GCONF_DIR "/default", GCONF_CLIENT_PRELOAD_RECURSIVE,
                       nullptr);
  // Matches the property's declared default, which GObject doesn't apply by itself because the
  // property isn't a construct one.
  pmf_gconf_switch_profile(self, PMF_GCONF_PROFILE_SOUNDS);
}
