// The ximagesrc module: the X screen-capture source.
#include "plugins-oskel/sys/ximage/pmfximagesrc.h"

#include <glib/gi18n-lib.h>

namespace {

// Sets up the debug category and the UTF-8 message catalogue before registering the element, so
// that both are ready when the first instance logs or reports a translated error. The result is
// that of the registration.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_ximage_src_debug, "ximagesrc", 0, "ximagesrc element debug");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  return pmf_element_register(plugin, "ximagesrc", PMF_RANK_NONE, PMF_TYPE_XIMAGE_SRC);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "ximagesrc", "X11 video input plugin using standard Xlib calls",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel",
                  "http://example.org/", "2012-01-13T19:16Z");
