// The flx module: the FLIC animation decoder, whose frame decoding is not built yet; its
// palette and colour conversion are (flx_color.h).
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

namespace {

const PmfUnbuiltElementInfo kFlxDec = {"PmfFlxDec",
                                       "flxdec",
                                       "FLX video decoder",
                                       "Codec/Decoder/Video",
                                       "FLC/FLI/FLX video decoder",
                                       "video/x-fli",
                                       PMF_VIDEO_CAPS_BGRx};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_unbuilt_element_register_factory(plugin, &kFlxDec, PMF_RANK_PRIMARY);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "flx", "FLC/FLI/FLX video decoder", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", "", "2012-01-13T19:16Z");
