// The tcp module: its registrations. The processing of "tcpclientsink", "tcpclientsrc",
// "tcpserversink", "tcpserversrc", "multifdsink" is not built: each registers with its details and
// pads and fails its first state change.
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/cxx/registration.h>
#include <pmf/dataprotocol/dataprotocol.h>
#include <pmf/pmfconfig.h>

namespace {

const PmfUnbuiltElementInfo kPmfTCPClientSink = {"PmfTCPClientSink",
                                                 "tcpclientsink",
                                                 "TCP client sink",
                                                 "Sink/Network",
                                                 "Send data as a client over the network via TCP",
                                                 "ANY",
                                                 nullptr};
const PmfUnbuiltElementInfo kPmfTCPClientSrc = {"PmfTCPClientSrc",
                                                "tcpclientsrc",
                                                "TCP client source",
                                                "Source/Network",
                                                "Receive data as a client over the network via TCP",
                                                nullptr,
                                                "ANY"};
const PmfUnbuiltElementInfo kPmfTCPServerSink = {"PmfTCPServerSink",
                                                 "tcpserversink",
                                                 "TCP server sink",
                                                 "Sink/Network",
                                                 "Send data as a server over the network via TCP",
                                                 "ANY",
                                                 nullptr};
const PmfUnbuiltElementInfo kPmfTCPServerSrc = {"PmfTCPServerSrc",
                                                "tcpserversrc",
                                                "TCP server source",
                                                "Source/Network",
                                                "Receive data as a server over the network via TCP",
                                                nullptr,
                                                "ANY"};
const PmfUnbuiltElementInfo kPmfMultiFdSink = {"PmfMultiFdSink",
                                               "multifdsink",
                                               "Multi filedescriptor sink",
                                               "Sink/Network",
                                               "Send data to multiple filedescriptors",
                                               "ANY",
                                               nullptr};

GType tcpclientsink_get_type() {
  return pmf_unbuilt_element_register(&kPmfTCPClientSink);
}

GType tcpclientsrc_get_type() {
  return pmf_unbuilt_element_register(&kPmfTCPClientSrc);
}

GType tcpserversink_get_type() {
  return pmf_unbuilt_element_register(&kPmfTCPServerSink);
}

GType tcpserversrc_get_type() {
  return pmf_unbuilt_element_register(&kPmfTCPServerSrc);
}

GType multifdsink_get_type() {
  return pmf_unbuilt_element_register(&kPmfMultiFdSink);
}

constexpr pmf::ElementRegistration kElements[] = {
    {"tcpclientsink", PMF_RANK_NONE, tcpclientsink_get_type},
    {"tcpclientsrc", PMF_RANK_NONE, tcpclientsrc_get_type},
    {"tcpserversink", PMF_RANK_NONE, tcpserversink_get_type},
    {"tcpserversrc", PMF_RANK_NONE, tcpserversrc_get_type},
    {"multifdsink", PMF_RANK_NONE, multifdsink_get_type},
};

PMF_DEBUG_CATEGORY_STATIC(tcp_debug);

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_dp_init();
  if (!pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure))
    return FALSE;
  PMF_DEBUG_CATEGORY_INIT(tcp_debug, "tcp", 0, "TCP calls");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "tcp", "transfer data over the network via TCP", plugin_init, "0.10.35.1",
                  "LGPL", "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:02Z");
