// The esdsink module: the EsounD sink.

#include <glib/gi18n-lib.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include <clocale>

#include "plugins-oskel/ext/esdsink/pmfesdsink.h"

namespace {

// Registers the sink type first, and a failure there returns FALSE before the debug category,
// locale and message catalogue are set up.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf_element_register(plugin, "esdsink", PMF_RANK_MARGINAL, PMF_TYPE_ESDSINK))
    return FALSE;
  // A category that is already set is kept.
  if (!esd_debug)
    PMF_DEBUG_CATEGORY_INIT(esd_debug, "esd", 0, "ESounD elements");
  setlocale(LC_ALL, "");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  // Translated messages come back as UTF-8 whatever the locale's own charset.
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "esdsink", "ESD Element Plugins", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
