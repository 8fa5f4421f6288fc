// The gconf module's settings layer.
#include "plugins-oskel/ext/gconf/pmfgconf.h"

#include <pmf/cxx/ref.h>

PmfDebugCategory *pmf_gconf_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_gconf_debug

namespace {

// Filled on first use; any thread may be first, and every thread gets the same client.
GConfClient *client = nullptr;

// The absolute name of |key|.
pmf::GCharPtr resolve(const gchar *key) {
  if (g_str_has_prefix(key, PMF_GCONF_DIR))
    return pmf::GCharPtr(g_strdup(key));
  return pmf::GCharPtr(g_strdup_printf("%s/%s", PMF_GCONF_DIR, key));
}

// The element |description| builds completely (floating), or NULL with |*error| set when the
// parser reported one: a bin that came with an error is only part of what was asked for.
PmfElement *parse(const gchar *description, GError **error) {
  PmfElement *bin = pmf_parse_bin_from_description(description, TRUE, error);
  if (*error && bin) {
    g_object_unref(g_object_ref_sink(bin));
    bin = nullptr;
  }
  return bin;
}

// The role's configured element, else a new |fallback|, else NULL with a warning naming the
// role.
PmfElement *default_element(const gchar *key, const gchar *fallback, const gchar *role) {
  if (PmfElement *element = pmf_gconf_render_bin_from_key(key))
    return element;
  if (PmfElement *element = pmf_element_factory_make(fallback, nullptr))
    return element;
  g_warning("No GConf default %s key and %s doesn't work", role, fallback);
  return nullptr;
}

}  // namespace

GConfClient *pmf_gconf_get_client(void) {
  static gsize done = 0;
  if (g_once_init_enter(&done)) {
    client = gconf_client_get_default();
    g_once_init_leave(&done, 1);
  }
  return client;
}

gchar *pmf_gconf_get_string(const gchar *key) {
  pmf::GCharPtr full = resolve(key);
  GError *error = nullptr;
  gchar *value = gconf_client_get_string(pmf_gconf_get_client(), full.get(), &error);
  if (error) {
    g_warning("pmf_gconf_get_string: error: %s\n", error->message);
    g_error_free(error);
    g_free(value);
    return nullptr;
  }
  return value;
}

void pmf_gconf_set_string(const gchar *key, const gchar *value) {
  pmf::GCharPtr full = resolve(key);
  GError *error = nullptr;
  gconf_client_set_string(pmf_gconf_get_client(), full.get(), value, &error);
  if (error) {
    PMF_ERROR("pmf_gconf_set_string: error: %s\n", error->message);
    g_error_free(error);
  }
}

const gchar *pmf_gconf_get_key_for_sink_profile(guint profile) {
  switch (profile) {
    case PMF_GCONF_PROFILE_SOUNDS:
      return PMF_GCONF_DIR "/default/audiosink";
    case PMF_GCONF_PROFILE_MUSIC:
      return PMF_GCONF_DIR "/default/musicaudiosink";
    case PMF_GCONF_PROFILE_CHAT:
      return PMF_GCONF_DIR "/default/chataudiosink";
    default:
      g_return_val_if_reached(PMF_GCONF_DIR "/default/audiosink");
  }
}

PmfElement *pmf_gconf_render_bin_from_key(const gchar *key) {
  pmf::GCharPtr value(pmf_gconf_get_string(key));
  PMF_LOG("%s = %s", key, value ? value.get() : "(NULL)");
  // An empty description chooses nothing, as an unset key.
  if (!value || !*value)
    return nullptr;
  GError *error = nullptr;
  PmfElement *bin = parse(value.get(), &error);
  if (error) {
    PMF_ERROR("gconf: error creating bin '%s': %s", value.get(), error->message);
    g_error_free(error);
  }
  return bin;
}

PmfElement *pmf_gconf_render_bin_with_default(const gchar *description, const gchar *default_sink) {
  if (!description || !*description) {
    PMF_DEBUG("Could not create audio sink from GConf settings");
  } else {
    GError *error = nullptr;
    if (PmfElement *bin = parse(description, &error))
      return bin;
    if (error) {
      PMF_DEBUG("Could not create audio sink from GConf settings: %s", error->message);
      g_error_free(error);
    } else {
      PMF_DEBUG("Could not create audio sink from GConf settings");
    }
  }
  if (PmfElement *element = pmf_element_factory_make(default_sink, nullptr))
    return element;
  g_warning("Could not build GConf audio sink and the replacement %s doesn't work", default_sink);
  return nullptr;
}

PmfElement *pmf_gconf_get_default_video_sink(void) {
  return default_element("default/videosink", "autovideosink", "video sink");
}

PmfElement *pmf_gconf_get_default_audio_src(void) {
  return default_element("default/audiosrc", "alsasrc", "audio src");
}

PmfElement *pmf_gconf_get_default_video_src(void) {
  return default_element("default/videosrc", "v4l2src", "video src");
}

PmfElement *pmf_gconf_get_default_visualization_element(void) {
  return default_element("default/visualization", "goom", "visualization plugin");
}
