// The gnomevfs module: reading and writing URIs through GIO.

#include <glib/gi18n-lib.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-vellam/ext/gnomevfs/pmfgnomevfs.h"
#include "plugins-vellam/ext/gnomevfs/pmfgnomevfssink.h"
#include "plugins-vellam/ext/gnomevfs/pmfgnomevfssrc.h"

// Registers the GIO-based source and sink elements when the module is loaded, provided that GIO's
// default VFS is active.
#define PMF_CAT_DEFAULT gnomevfs_debug

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Comes first because the warning below, through PMF_CAT_DEFAULT, already logs to this category.
  PMF_DEBUG_CATEGORY_INIT(gnomevfs_debug, "gnomevfs", 0, "GIO-based URI source and sink");
  if (!g_vfs_get_default() || !g_vfs_is_active(g_vfs_get_default())) {
    PMF_WARNING("Failed to initialize GnomeVFS - not registering plugin!");
    return FALSE;
  }
  // GIO's modules decide which schemes can be read.
  pmf_plugin_add_dependency_simple(plugin, nullptr, PMF_GIO_MODULE_DIR, nullptr,
                                   PMF_PLUGIN_DEPENDENCY_FLAG_NONE);
  // Either registration failing makes the whole init fail, even if the other element was
  // registered.
  if (!pmf_element_register(plugin, "gnomevfssrc", PMF_RANK_MARGINAL, PMF_TYPE_GNOME_VFS_SRC))
    return FALSE;
  if (!pmf_element_register(plugin, "gnomevfssink", PMF_RANK_MARGINAL, PMF_TYPE_GNOME_VFS_SINK))
    return FALSE;
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  // Makes gettext return this domain's messages in UTF-8 whatever the locale's own encoding is.
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "gnomevfs", "elements to read from and write to  Gnome-VFS uri's",
                  plugin_init, "0.10.36.1", "LGPL", "pmf-plugins-vellam", "Plumora Vellam",
                  PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
