// The shout2send module: encoded audio sent to Icecast and ShoutCast servers.

#include <glib/gi18n-lib.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include <clocale>

#include "plugins-oskel/ext/shout2send/pmfshout2send.h"

namespace {

// Points message translation at the package's catalogue with UTF-8 output, so texts such as the
// sink's "Could not connect to server" follow the user's locale, then registers the one element;
// its registration result decides whether the module loads.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  setlocale(LC_ALL, "");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  return pmf_element_register(plugin, "shout2send", PMF_RANK_NONE, PMF_TYPE_SHOUT2SEND);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "shout2send", "Sends data to an icecast server using libshout2",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "libshout2",
                  PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
