// The mpegtsmux module: the transport-stream multiplexer.
#include <pmf/cxx/registration.h>

#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux_h264.h"
#include "plugins-teskor/pmf/mpegtsmux/pmfmpegtsmux.h"

namespace {

// Registers the multiplexer element from a one-entry table when the plugin is loaded.
constexpr pmf::ElementRegistration kElements[] = {
    {"mpegtsmux", PMF_RANK_NONE, mpegtsmux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The H.264 source defines this category and the AAC and multiplexer sources log to it too, so
  // it is set up before the element is registered.
  PMF_DEBUG_CATEGORY_INIT(pmf_mpegtsmux_debug, "mpegtsmux", 0, "MPEG Transport Stream muxer");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mpegtsmux", "MPEG-TS muxer", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
