// The pmfrtpmanager module: its registrations. The processing of "pmfrtpbin", "pmfrtpjitterbuffer",
// "pmfrtpptdemux", "pmfrtpsession", "pmfrtpssrcdemux" is not built: each registers with its details
// and pads and fails its first state change.
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

namespace {

const PmfUnbuiltElementInfo kPmfRtpBin = {
    "PmfRtpBin", "pmfrtpbin", "RTP Bin", "Filter/Network/RTP", "Real-Time Transport Protocol bin",
    nullptr,     nullptr};
const PmfUnbuiltElementInfo kPmfRtpJitterBuffer = {
    "PmfRtpJitterBuffer",
    "pmfrtpjitterbuffer",
    "RTP packet jitter-buffer",
    "Filter/Network/RTP",
    "A buffer that deals with network jitter and other transmission faults",
    "application/x-rtp",
    "application/x-rtp"};
const PmfUnbuiltElementInfo kPmfRtpPtDemux = {
    "PmfRtpPtDemux",
    "pmfrtpptdemux",
    "RTP Demux",
    "Demux/Network/RTP",
    "Parses codec streams transmitted in the same RTP session",
    "application/x-rtp",
    nullptr};
const PmfUnbuiltElementInfo kPmfRtpSession = {"PmfRtpSession",
                                              "pmfrtpsession",
                                              "RTP Session",
                                              "Filter/Network/RTP",
                                              "Implement an RTP session",
                                              nullptr,
                                              nullptr};
const PmfUnbuiltElementInfo kPmfRtpSsrcDemux = {"PmfRtpSsrcDemux",
                                                "pmfrtpssrcdemux",
                                                "RTP SSRC Demux",
                                                "Demux/Network/RTP",
                                                "Splits RTP streams based on the SSRC",
                                                "application/x-rtp",
                                                nullptr};

GType pmfrtpbin_get_type() {
  return pmf_unbuilt_element_register(&kPmfRtpBin);
}

GType pmfrtpjitterbuffer_get_type() {
  return pmf_unbuilt_element_register(&kPmfRtpJitterBuffer);
}

GType pmfrtpptdemux_get_type() {
  return pmf_unbuilt_element_register(&kPmfRtpPtDemux);
}

GType pmfrtpsession_get_type() {
  return pmf_unbuilt_element_register(&kPmfRtpSession);
}

GType pmfrtpssrcdemux_get_type() {
  return pmf_unbuilt_element_register(&kPmfRtpSsrcDemux);
}

constexpr pmf::ElementRegistration kElements[] = {
    {"pmfrtpbin", PMF_RANK_NONE, pmfrtpbin_get_type},
    {"pmfrtpjitterbuffer", PMF_RANK_NONE, pmfrtpjitterbuffer_get_type},
    {"pmfrtpptdemux", PMF_RANK_NONE, pmfrtpptdemux_get_type},
    {"pmfrtpsession", PMF_RANK_NONE, pmfrtpsession_get_type},
    {"pmfrtpssrcdemux", PMF_RANK_NONE, pmfrtpssrcdemux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "pmfrtpmanager", "RTP session management plugin library", plugin_init,
                  "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:16Z");
