// The avi module: AVI stream handling.
#include <pmf/avdemux/pmfavdemux.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>
#include <pmf/riff/riff-read.h>

#include <libintl.h>

#include <clocale>

#include "plugins-oskel/pmf/avi/pmfavimux.h"
#include "plugins-oskel/pmf/avi/pmfavisubtitle.h"

namespace {

// Sets up the avi module: plugin_init, named in PMF_PLUGIN_DEFINE, prepares the RIFF library and
// the message translations, then registers the elements of this table. Each row pairs an element
// name and rank with the function that yields its type.
constexpr pmf::ElementRegistration kElements[] = {
    {"avidemux", PMF_RANK_PRIMARY, pmf_av_demux_avidemux_get_type},
    {"avimux", PMF_RANK_PRIMARY, pmf_avi_mux_get_type},
    {"avisubtitle", PMF_RANK_PRIMARY, pmf_avi_subtitle_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_riff_init();
  setlocale(LC_ALL, "");
  bindtextdomain("pmf-plugins-oskel-0.10", "/usr/share/locale");
  // Translated messages come back in UTF-8, whatever character set the locale uses.
  bind_textdomain_codeset("pmf-plugins-oskel-0.10", "UTF-8");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "avi", "AVI stream handling", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
