// The aiff module: "aiffparse" and "aiffmux" over libavformat (libpmfavdemux, libpmfavmux).
#include <glib/gi18n-lib.h>
#include <pmf/avdemux/pmfavdemux.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include <clocale>

#include "plugins-teskor/pmf/aiff/pmfaiffmux.h"

// Registers the AIFF parser and muxer from a table when the plugin is loaded. Before that it sets
// up the debug categories and the text domain for translated messages.
PMF_DEBUG_CATEGORY_STATIC(aiff_debug);
PMF_DEBUG_CATEGORY_STATIC(pmf_aiff_parse_debug);
PMF_DEBUG_CATEGORY_STATIC(pmf_aiff_mux_debug);
#define PMF_CAT_DEFAULT aiff_debug

namespace {

// To add an element, add a row with its name, rank and type function; the parser's type function
// comes from the demuxer library, the muxer's from this module.
constexpr pmf::ElementRegistration kElements[] = {
    {"aiffparse", PMF_RANK_PRIMARY, pmf_av_demux_aiffparse_get_type},
    {"aiffmux", PMF_RANK_PRIMARY, pmf_aiff_mux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Has to come before the PMF_DEBUG below, which logs to this category through PMF_CAT_DEFAULT.
  PMF_DEBUG_CATEGORY_INIT(aiff_debug, "aiff", 0, "AIFF plugin");
  PMF_DEBUG_CATEGORY_INIT(pmf_aiff_parse_debug, "aiffparse", 0, "AIFF parser");
  PMF_DEBUG_CATEGORY_INIT(pmf_aiff_mux_debug, "aiffmux", 0, "AIFF muxer");
  PMF_DEBUG("binding text domain %s to locale dir %s", GETTEXT_PACKAGE, "/usr/share/locale");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  // Makes gettext return UTF-8 whatever character set the locale uses.
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  // Every registration is tried; the module fails when one of them did.
  return pmf::register_table(plugin, kElements, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "aiff", "Create and parse Audio Interchange File Format (AIFF) files",
                  plugin_init, "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor",
                  PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
