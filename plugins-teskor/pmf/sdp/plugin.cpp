// The sdp module: its registrations. The processing of "sdpdemux" is not built: each
// registers with its details and pads and fails its first state change.
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

namespace {

const PmfUnbuiltElementInfo kPmfSDPDemux = {"PmfSDPDemux",
                                            "sdpdemux",
                                            "SDP session setup",
                                            "Codec/Demuxer/Network/RTP",
                                            "Receive data over the network via SDP",
                                            "application/sdp",
                                            nullptr};

GType sdpdemux_get_type() {
  return pmf_unbuilt_element_register(&kPmfSDPDemux);
}

constexpr pmf::ElementRegistration kElements[] = {
    {"sdpdemux", PMF_RANK_SECONDARY, sdpdemux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "sdp", "configure streaming sessions using SDP", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
