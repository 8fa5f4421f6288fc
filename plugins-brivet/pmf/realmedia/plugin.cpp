// The realmedia module: its registrations, one per registration function of the RealMedia
// demuxer, the RealAudio demuxer, the RDT depayloader, the RDT manager, the Real RTSP
// extension and the PNM source, in this order. The RealMedia demuxer is libavformat's (a row
// of libpmfavdemux); the others are not built: each registers with its details and pads and
// fails its first state change (no RealAudio file writer, Real server or PNM peer here).
#include <pmf/avdemux/pmfavdemux.h>
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

namespace {

const PmfUnbuiltElementInfo kRaDemux = {"PmfRealAudioDemux",
                                        "rademux",
                                        "RealAudio Demuxer",
                                        "Codec/Demuxer",
                                        "Demultiplex a RealAudio file",
                                        "application/x-pn-realaudio",
                                        nullptr};
const PmfUnbuiltElementInfo kRdtDepay = {"PmfRDTDepay",
                                         "rdtdepay",
                                         "RDT packet parser",
                                         "Codec/Depayloader/Network",
                                         "Extracts RealMedia from RDT packets",
                                         "application/x-rdt, media = (string) application, "
                                         "clock-rate = (int) [ 1, MAX ], encoding-name = "
                                         "(string) \"X-REAL-RDT\"",
                                         "application/vnd.rn-realmedia"};
const PmfUnbuiltElementInfo kRdtManager = {"PmfRDTManager",
                                           "rdtmanager",
                                           "RTP Decoder",
                                           "Codec/Parser/Network",
                                           "Accepts raw RTP and RTCP packets and sends them "
                                           "forward",
                                           nullptr,
                                           nullptr};
const PmfUnbuiltElementInfo kRtspReal = {"PmfRTSPReal",
                                         "rtspreal",
                                         "RealMedia RTSP Extension",
                                         "Network/Extension/Protocol",
                                         "Extends RTSP so that it can handle RealMedia setup",
                                         nullptr,
                                         nullptr};
const PmfUnbuiltElementInfo kPnmSrc = {"PmfPNMSrc",
                                       "pnmsrc",
                                       "PNM packet receiver",
                                       "Source/Network",
                                       "Receive data over the network via PNM",
                                       nullptr,
                                       "application/vnd.rn-realmedia"};

// One registration function per element, as the module's parts have them.
template <const PmfUnbuiltElementInfo *info, guint rank>
gboolean register_element(PmfPlugin *plugin) noexcept {
  return pmf_unbuilt_element_register_factory(plugin, info, rank);
}

// "rmdemux" is the libavformat demuxer of the table.
gboolean register_rmdemux(PmfPlugin *plugin) noexcept {
  return pmf_element_register(plugin, "rmdemux", PMF_RANK_PRIMARY, pmf_av_demux_rmdemux_get_type());
}

constexpr PmfPluginInitFunc kParts[] = {
    register_rmdemux,
    register_element<&kRaDemux, PMF_RANK_SECONDARY>,
    register_element<&kRdtDepay, PMF_RANK_MARGINAL>,
    register_element<&kRdtManager, PMF_RANK_NONE>,
    register_element<&kRtspReal, PMF_RANK_MARGINAL>,
    register_element<&kPnmSrc, PMF_RANK_MARGINAL>,
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, std::span<const PmfPluginInitFunc>(kParts),
                             pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "realmedia", "RealMedia support plugins", plugin_init, "0.10.18.1", "LGPL",
                  "pmf-plugins-brivet", "Plumora Brivet", PMF_PACKAGE_ORIGIN, "2012-01-13T19:31Z");
