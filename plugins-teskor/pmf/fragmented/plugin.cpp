// The fragmented module: its registrations. The processing of "hlsdemux" is not built: each
// registers with its details and pads and fails its first state change.
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

namespace {

const PmfUnbuiltElementInfo kPmfHLSDemux = {"PmfHLSDemux",
                                            "hlsdemux",
                                            "HLS Demuxer",
                                            "Demuxer/URIList",
                                            "HTTP Live Streaming demuxer",
                                            "application/x-hls",
                                            "ANY"};

GType hlsdemux_get_type() {
  return pmf_unbuilt_element_register(&kPmfHLSDemux);
}

constexpr pmf::ElementRegistration kElements[] = {
    {"hlsdemux", PMF_RANK_PRIMARY, hlsdemux_get_type},
};

PMF_DEBUG_CATEGORY_STATIC(fragmented_debug);

gboolean fragmented_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(fragmented_debug, "fragmented", 0, "fragmented");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "fragmented", "Fragmented streaming plugins", fragmented_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor Plug-ins", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
