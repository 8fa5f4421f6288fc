// The rfbsrc module: the VNC source, registered with its details and pads; its RFB client is
// not built, so it fails its first state change.
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

namespace {

const PmfUnbuiltElementInfo kRfbSrc = {
    "PmfRfbSrc",
    "rfbsrc",
    "Rfb source",
    "Sources/Network",
    "Creates a rfb video stream",
    nullptr,
    "video/x-raw-rgb, bpp = (int) { 16, 32 }, depth = (int) { 16, 24 }, width = (int) [ 16, 4096 "
    "], "
    "height = (int) [ 16, 4096 ], framerate = (fraction) [ 0/1, 2147483647/1 ]"};

GType rfbsrc_get_type() {
  return pmf_unbuilt_element_register(&kRfbSrc);
}

constexpr pmf::ElementRegistration kElements[] = {
    {"rfbsrc", PMF_RANK_NONE, rfbsrc_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "rfbsrc", "Connects to a VNC server and decodes RFB stream", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
