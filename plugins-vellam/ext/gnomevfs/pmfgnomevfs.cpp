// The gnomevfs module's shared pieces.
#include "plugins-vellam/ext/gnomevfs/pmfgnomevfs.h"

#include <pmf/cxx/ref.h>

#include <cstring>

PmfDebugCategory *gnomevfs_debug = nullptr;
#define PMF_CAT_DEFAULT gnomevfs_debug

namespace {

gpointer uri_copy(gpointer file) {
  return g_object_ref(file);
}

void uri_free(gpointer file) {
  g_object_unref(file);
}

gpointer handle_copy(gpointer stream) {
  return stream;
}

void handle_free(gpointer) {}

// One sample URI per scheme, in the order the list keeps them.
const gchar *const kProbeUris[] = {
    "http://localhost/bla", "https://localhost/bla", "file:///bla",
    "smb://localhost/bla",  "ftp://localhost/bla",   "sftp://localhost/bla",
    "nfs://localhost/bla",  "ssh://localhost/bla",   "burn://",
};

// Whether GIO here handles the scheme of |uri|.
bool gio_handles(const gchar *uri) {
  pmf::GCharPtr scheme(g_uri_parse_scheme(uri));
  if (!scheme)
    return false;
  const gchar *const *schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
  return schemes && g_strv_contains(schemes, scheme.get());
}

}  // namespace

// A program that links these functions and loads the module as well has two copies of them:
// the second finds the type the first registered.
GType pmf_gnome_vfs_uri_get_type(void) {
  static GType type = 0;
  if (!type)
    type = g_type_from_name("GnomeVFSURI");
  if (!type)
    type = g_boxed_type_register_static("GnomeVFSURI", uri_copy, uri_free);
  return type;
}

GType pmf_gnome_vfs_handle_get_type(void) {
  static GType type = 0;
  if (!type)
    type = g_type_from_name("GnomeVFSHandle");
  if (!type)
    type = g_boxed_type_register_static("GnomeVFSHandle", handle_copy, handle_free);
  return type;
}

gchar *pmf_gnome_vfs_location_to_uri_string(const gchar *location) {
  if (!location)
    return nullptr;
  if (strstr(location, "://"))
    return g_strdup(location);
  pmf::GCharPtr escaped(g_uri_escape_string(location, "/", FALSE));
  if (escaped.get()[0] == '/')
    return g_strdup_printf("file://%s", escaped.get());
  pmf::GCharPtr cwd(g_get_current_dir());
  return g_strdup_printf("file://%s/%s", cwd.get(), escaped.get());
}

gchar **pmf_gnomevfs_get_supported_uris(void) {
  static gchar *schemes[G_N_ELEMENTS(kProbeUris) + 1];
  static gsize done = 0;
  if (g_once_init_enter(&done)) {
    gsize n = 0;
    for (const gchar *uri : kProbeUris) {
      if (!gio_handles(uri)) {
        PMF_DEBUG("could not create GnomeVfsUri from '%s'", uri);
        continue;
      }
      gchar *scheme = g_strdup(uri);
      *strchr(scheme, ':') = '\0';
      PMF_DEBUG("adding protocol '%s'", scheme);
      schemes[n++] = scheme;
    }
    schemes[n] = nullptr;
    g_once_init_leave(&done, 1);
  }
  return schemes;
}
