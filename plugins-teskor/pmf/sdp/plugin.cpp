// The sdp module: the SDP demuxer.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/pmf/sdp/pmfsdpdemux.h"

namespace {

// Exposes a single element to the framework: loading the module runs plugin_init, which sets up
// logging and then registers this table.
constexpr pmf::ElementRegistration kElements[] = {
    {"sdpdemux", PMF_RANK_SECONDARY, pmf_sdp_demux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Comes before registration, so the category is ready before any instance can log to it.
  PMF_DEBUG_CATEGORY_INIT(pmf_sdp_demux_debug, "sdpdemux", 0, "SDP demux element");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "sdp", "configure streaming sessions using SDP", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
