// The rtmp module: its registrations. The processing of "rtmpsrc", "rtmpsink" is not built: each
// registers with its details and pads and fails its first state change.
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

namespace {

const PmfUnbuiltElementInfo kPmfRTMPSrc = {
    "PmfRTMPSrc", "rtmpsrc", "RTMP Source", "Source/File", "Read RTMP streams", nullptr, "ANY"};
const PmfUnbuiltElementInfo kPmfRTMPSink = {"PmfRTMPSink",
                                            "rtmpsink",
                                            "RTMP output sink",
                                            "Sink/Network",
                                            "Sends FLV content to a server via RTMP",
                                            "video/x-flv",
                                            nullptr};

GType rtmpsrc_get_type() {
  return pmf_unbuilt_element_register(&kPmfRTMPSrc);
}

GType rtmpsink_get_type() {
  return pmf_unbuilt_element_register(&kPmfRTMPSink);
}

constexpr pmf::ElementRegistration kElements[] = {
    {"rtmpsrc", PMF_RANK_PRIMARY, rtmpsrc_get_type},
    {"rtmpsink", PMF_RANK_PRIMARY, rtmpsink_get_type},
};

// Both are tried, even when the first fails.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "rtmp", "RTMP source and sink", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
