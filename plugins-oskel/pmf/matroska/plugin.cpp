// The matroska module: Matroska and WebM.
#include <pmf/avdemux/pmfavdemux.h>
#include <pmf/cxx/registration.h>
#include <pmf/pbutils/pbutils.h>
#include <pmf/pmfconfig.h>

#include "plugins-oskel/pmf/matroska/pmfmatroskaparse.h"
#include "plugins-oskel/pmf/matroska/pmfwebmmux.h"

// Makes the Matroska elements available when the plugin is loaded. The definition at the end names
// plugin_init as the entry point, which sets up pbutils and a debug category and then registers
// the rows of the table, each pairing an element's name and rank with the function that returns
// its type.
PMF_DEBUG_CATEGORY_STATIC(matroskareadcommon_debug);

namespace {

// Every row is tried; the module loads when all succeeded.
constexpr pmf::ElementRegistration kElements[] = {
    {"matroskademux", PMF_RANK_PRIMARY, pmf_av_demux_matroskademux_get_type},
    {"matroskaparse", PMF_RANK_NONE, pmf_matroska_parse_get_type},
    {"matroskamux", PMF_RANK_PRIMARY, pmf_matroska_mux_get_type},
    {"webmmux", PMF_RANK_PRIMARY, pmf_webm_mux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_pb_utils_init();
  PMF_DEBUG_CATEGORY_INIT(matroskareadcommon_debug, "matroskareadcommon", 0,
                          "Matroska demuxer/parser shared debug");
  // The outcome of the registration is also the outcome of the load.
  return pmf::register_table(plugin, kElements, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "matroska", "Matroska and WebM stream handling", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:16Z");
