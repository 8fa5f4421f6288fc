// The sdi module: the SDI demuxer and the (not built) muxer.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/pmf/sdi/pmfsdidemux.h"
#include "plugins-teskor/pmf/sdi/pmfsdimux.h"

namespace {

// Registers the SDI demuxer and muxer elements when the plugin is loaded, from one table that
// plugin_init passes to register_table.
constexpr pmf::ElementRegistration kElements[] = {
    {"sdidemux", PMF_RANK_NONE, pmf_sdi_demux_get_type},
    {"sdimux", PMF_RANK_NONE, pmf_sdi_mux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Each element has its own debug category, and both are set up before registration so that they
  // exist when an element first logs.
  PMF_DEBUG_CATEGORY_INIT(pmf_sdi_demux_debug, "sdidemux", 0, "SDI demuxer");
  PMF_DEBUG_CATEGORY_INIT(pmf_sdi_mux_debug, "sdimux", 0, "SDI muxer");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "sdi", "SDI elements", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
