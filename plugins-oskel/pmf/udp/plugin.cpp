// The udp module: UDP sources and sinks and the network functions they share.
#include <pmf/cxx/registration.h>
#include <pmf/netbuffer/pmfnetbuffer.h>
#include <pmf/pmfconfig.h>

#include "plugins-oskel/pmf/udp/pmfdynudpsink.h"
#include "plugins-oskel/pmf/udp/pmfmultiudpsink.h"
#include "plugins-oskel/pmf/udp/pmfudpsink.h"
#include "plugins-oskel/pmf/udp/pmfudpsrc.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"udpsink", PMF_RANK_NONE, pmf_udpsink_get_type},
    {"multiudpsink", PMF_RANK_NONE, pmf_multiudpsink_get_type},
    {"dynudpsink", PMF_RANK_NONE, pmf_dynudpsink_get_type},
    {"udpsrc", PMF_RANK_NONE, pmf_udpsrc_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_udp_debug, "udp", 0, "UDP URIs and socket options");
  PMF_DEBUG_CATEGORY_INIT(pmf_udpsrc_debug, "udpsrc", 0, "UDP src");
  PMF_DEBUG_CATEGORY_INIT(pmf_udpsink_debug, "udpsink", 0, "UDP sink");
  PMF_DEBUG_CATEGORY_INIT(pmf_multiudpsink_debug, "multiudpsink", 0, "UDP sink");
  PMF_DEBUG_CATEGORY_INIT(pmf_dynudpsink_debug, "dynudpsink", 0, "UDP sink");
  // The network buffer type is registered before the elements that make its buffers.
  pmf_netbuffer_get_type();
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "udp", "transfer data via UDP", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
