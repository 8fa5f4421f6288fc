// The dccp module: DCCP sources and sinks.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/pmf/dccp/pmfdccp.h"
#include "plugins-teskor/pmf/dccp/pmfdccpclientsink.h"
#include "plugins-teskor/pmf/dccp/pmfdccpclientsrc.h"
#include "plugins-teskor/pmf/dccp/pmfdccpserversink.h"
#include "plugins-teskor/pmf/dccp/pmfdccpserversrc.h"

namespace {

// Registers the module's two sources and two sinks when the plugin is loaded, pairing each factory
// name with the function that gives its type. After that it creates the debug category to which
// the socket layer logs.
constexpr pmf::ElementRegistration kElements[] = {
    {"dccpclientsrc", PMF_RANK_NONE, pmf_dccp_client_src_get_type},
    {"dccpserversink", PMF_RANK_NONE, pmf_dccp_server_sink_get_type},
    {"dccpclientsink", PMF_RANK_NONE, pmf_dccp_client_sink_get_type},
    {"dccpserversrc", PMF_RANK_NONE, pmf_dccp_server_src_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // A failed registration makes the whole plugin's init fail, and the debug category is then not
  // created.
  if (!pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure))
    return FALSE;
  PMF_DEBUG_CATEGORY_INIT(dccp_debug, "dccp", 0, "DCCP calls");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "dccp", "transfer data over the network via DCCP.", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "DCCP", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
