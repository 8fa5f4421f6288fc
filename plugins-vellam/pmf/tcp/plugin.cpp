// The tcp module: TCP sources and sinks and the sink that serves many descriptors.
#include <pmf/cxx/registration.h>
#include <pmf/dataprotocol/dataprotocol.h>
#include <pmf/pmfconfig.h>

#include "plugins-vellam/pmf/tcp/pmfmultifdsink.h"
#include "plugins-vellam/pmf/tcp/pmftcpclientsink.h"
#include "plugins-vellam/pmf/tcp/pmftcpclientsrc.h"
#include "plugins-vellam/pmf/tcp/pmftcpserversink.h"
#include "plugins-vellam/pmf/tcp/pmftcpserversrc.h"
#include "plugins-vellam/pmf/tcp/tcp_socket.h"

namespace {

// Registers the five TCP elements from one table of name, rank and type function; plugin_init sets
// up the data protocol library first and the debug categories last, once the whole table has gone
// through.
constexpr pmf::ElementRegistration kElements[] = {
    {"tcpclientsink", PMF_RANK_NONE, pmf_tcp_client_sink_get_type},
    {"tcpclientsrc", PMF_RANK_NONE, pmf_tcp_client_src_get_type},
    {"tcpserversink", PMF_RANK_NONE, pmf_tcp_server_sink_get_type},
    {"tcpserversrc", PMF_RANK_NONE, pmf_tcp_server_src_get_type},
    {"multifdsink", PMF_RANK_NONE, pmf_multi_fd_sink_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_dp_init();
  // A table entry that fails to register makes the module's init return FALSE, and none of the
  // categories below is then created.
  if (!pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure))
    return FALSE;
  PMF_DEBUG_CATEGORY_INIT(tcp_debug, "tcp", 0, "TCP calls");
  PMF_DEBUG_CATEGORY_INIT(pmf_tcp_client_sink_debug, "tcpclientsink", 0, "TCP sink");
  PMF_DEBUG_CATEGORY_INIT(pmf_tcp_client_src_debug, "tcpclientsrc", 0, "TCP Client Source");
  PMF_DEBUG_CATEGORY_INIT(pmf_tcp_server_sink_debug, "tcpserversink", 0, "TCP sink");
  PMF_DEBUG_CATEGORY_INIT(pmf_tcp_server_src_debug, "tcpserversrc", 0, "TCP Server Source");
  // The variable itself is defined in pmfmultifdsink.cpp with PMF_DEBUG_CATEGORY; here it only
  // gets its name and description.
  PMF_DEBUG_CATEGORY_INIT(pmf_multi_fd_sink_debug, "multifdsink", 0, "FD sink");
  return TRUE;
}

}  // namespace

// Hands plugin_init to the plugin loader, together with the module's name, version and licence.
PMF_PLUGIN_DEFINE(0, 10, "tcp", "transfer data over the network via TCP", plugin_init, "0.10.35.1",
                  "LGPL", "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:02Z");
