// What the four GSettings elements share: a switch bin whose child is built from a key of the
// default-elements schema, read again whenever the key changes. The settings object lives
// from NULL to READY until READY to NULL and delivers its change notifications in a thread of
// the element's own, running a private main loop.
//
// One lock of the element (|change_lock|) serialises the rebuilds: a notification in the
// settings thread, a "profile" change in the application's thread and the state changes from
// NULL to READY and back never run the switch bin's set_child at the same time.
#pragma once

#include <gio/gio.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#define PMF_GSETTINGS_SCHEMA "org.plumora.plumora-0.10.default-elements"

namespace pmf::gsettings {

// The element's fields, wherever its record keeps them: |settings|, |profile| and
// |gsettings_str| are guarded by the element's object lock, which the record's fields name
// (reached through these pointers, they are checked by reading).
struct Fields {
  GSettings **settings;
  GMainContext **context;
  GMainLoop **loop;
  gulong *changed_id;
  gint *profile;  // NULL: the element has no profile
  gchar **gsettings_str;
  pmf::Mutex *change_lock;
  GThread **thread;
};

// The words, the key and the fields of one element type.
struct Role {
  // The key read, or NULL when the profile chooses it from |profile_keys|.
  const gchar *key;
  const gchar *const *profile_keys;
  // Whether a change of |changed_key| concerns this element.
  bool (*concerns)(const gchar *changed_key);
  const gchar *render_error;  // "Failed to render audio sink from GSettings"
  // The switch bin's set_child of the element's direction (transfer full).
  gboolean (*set_child)(PmfElement *element, PmfElement *child);
  Fields (*fields)(PmfElement *element);
};

// The directory, beside the module, where a build tree compiles the schema; installed trees
// have none there and use the installed schema.
#define PMF_GSETTINGS_MODULE_SCHEMA_DIR "gsettings-schemas"

// Tells where the module was loaded from (its file), so that the schema compiled beside it is
// found when none is installed. Module init.
void set_module_file(const gchar *filename) noexcept;

// Instance set-up and finalize.
void init(PmfElement *element, const Role &role) noexcept;
void finalize(PmfElement *element, const Role &role) noexcept;

// change_state: start before chaining to |parent|, reset after it at READY to NULL.
PmfStateChangeReturn change_state(PmfElement *element, const Role &role, PmfElementClass *parent,
                                  PmfStateChange transition) noexcept;

// Stores |profile| and rebuilds the child at once; ignored while NULL (no settings object).
// Application thread.
void set_profile(PmfElement *element, const Role &role, gint profile) noexcept;

}  // namespace pmf::gsettings

// The module's debug category, made by its init function.
extern PmfDebugCategory *pmf_gsettings_debug;
