// The ximagesink module: the X image sink.
#include "plugins-vellam/sys/ximage/pmfximagesink.h"

#include <glib/gi18n-lib.h>

namespace {

// Registers the element type as "ximagesink", then sets up the debug category its code logs to and
// the UTF-8 message domain of its translated errors. A failed registration returns FALSE before
// either is set up.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf_element_register(plugin, "ximagesink", PMF_RANK_SECONDARY, PMF_TYPE_XIMAGESINK))
    return FALSE;
  PMF_DEBUG_CATEGORY_INIT(pmf_ximagesink_debug, "ximagesink", 0, "ximagesink element");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "ximagesink", "X11 video output element based on standard Xlib calls",
                  plugin_init, "0.10.35.1", "LGPL", "pmf-plugins-vellam", "Plumora Vellam",
                  "http://example.org/", "2012-01-13T19:02Z");
