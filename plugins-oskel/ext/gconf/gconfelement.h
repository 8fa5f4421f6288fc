// What the four GConf elements share: a switch bin whose child is built from a GConf key when
// the element goes from NULL to READY and whenever the key changes (the change notification
// comes through the default main context). While the element runs, a new child is parked by
// the switch bin and dropped at READY to NULL; the next start reads the key again.
#pragma once

#include "plugins-oskel/ext/gconf/pmfgconf.h"

namespace pmf::gconf {

// The element's fields, wherever its record keeps them.
struct Fields {
  GConfClient **client;
  guint *notify_id;
  gchar **gconf_str;
};

// The key, the words and the builder of one element type.
struct Role {
  // The key compared with the description in use, or NULL when there is none to read (the
  // audio sink without a profile).
  const gchar *(*key)(PmfElement *element);
  // The child for the description |value| (NULL: unset), or NULL when nothing can be built.
  PmfElement *(*render)(const gchar *value);
  bool log_strings;         // log "old gconf string" and "new gconf string"
  const gchar *unchanged;   // "GConf key was updated, but it didn't change"
  const gchar *error_text;  // "Failed to render audio sink from GConf"
  const gchar *done;        // "done changing gconf audio sink"
  // The switch bin's set_child of the element's direction (transfer full).
  gboolean (*set_child)(PmfElement *element, PmfElement *child);
  Fields (*fields)(PmfElement *element);
};

// Builds and installs the child from the key (do_change_child, do_toggle_element).
gboolean change_child(PmfElement *element, const Role &role) noexcept;
// Installs the placeholder and forgets the description.
void reset(PmfElement *element, const Role &role) noexcept;
// change_state around the switch bin's.
PmfStateChangeReturn change_state(PmfElement *element, const Role &role, PmfElementClass *parent,
                                  PmfStateChange transition) noexcept;
// Instance set-up of the elements that watch one key: the client, its directory and the
// notification on |absolute_key| calling |callback| with the element.
void watch_key(PmfElement *element, const Role &role, const gchar *absolute_key,
               GConfClientNotifyFunc callback) noexcept;
// Dispose: the notification and the client.
void unwatch(const Role &role, PmfElement *element) noexcept;
// Finalize: the description.
void finalize(const Role &role, PmfElement *element) noexcept;

}  // namespace pmf::gconf
