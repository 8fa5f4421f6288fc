/* The gconf module's settings layer: the desktop's default media elements as pipeline
 * descriptions in GConf string keys under "/system/plumora/0.10", read, written and turned
 * into elements, with a fixed fallback element per role.
 *
 * Strings returned are new and the caller's; elements returned are new (floating). */
#pragma once

#include <gconf/gconf-client.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_GCONF_DIR "/system/plumora/0.10"

/* The audio sink's profiles. NONE (no key subscribed) is used inside the audio sink only. */
typedef enum {
  PMF_GCONF_PROFILE_SOUNDS = 0,
  PMF_GCONF_PROFILE_MUSIC = 1,
  PMF_GCONF_PROFILE_CHAT = 2,
  PMF_GCONF_PROFILE_NONE = 3
} PmfGConfProfile;

/* The module's debug category, made by its init function. */
extern PmfDebugCategory *pmf_gconf_debug;

/* The process-wide default client (kept for the process's life; not to be released). */
GConfClient *pmf_gconf_get_client(void);
/* |key| is absolute (below PMF_GCONF_DIR) or relative to it. NULL when unset or unreadable. */
gchar *pmf_gconf_get_string(const gchar *key);
void pmf_gconf_set_string(const gchar *key, const gchar *value);
const gchar *pmf_gconf_get_key_for_sink_profile(guint profile);
/* The element the description at |key| builds, or NULL. */
PmfElement *pmf_gconf_render_bin_from_key(const gchar *key);
/* The element |description| builds, else a new |default_sink|, else NULL. */
PmfElement *pmf_gconf_render_bin_with_default(const gchar *description, const gchar *default_sink);
PmfElement *pmf_gconf_get_default_video_sink(void);
PmfElement *pmf_gconf_get_default_audio_src(void);
PmfElement *pmf_gconf_get_default_video_src(void);
PmfElement *pmf_gconf_get_default_visualization_element(void);

G_END_DECLS
