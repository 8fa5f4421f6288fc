// The rtpvp8 module: the VP8 RTP depayloader and payloader.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/pmf/rtpvp8/pmfrtpvp8depay.h"
#include "plugins-teskor/pmf/rtpvp8/pmfrtpvp8pay.h"

namespace {

constexpr PmfPluginInitFunc kParts[] = {
    pmf_rtp_vp8_depay_plugin_init,
    pmf_rtp_vp8_pay_plugin_init,
};

// Both parts are registered; the module loads only when both succeeded.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kParts, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "rtpvp8", "rtpvp8", plugin_init, "0.10.22.1", "LGPL", "pmf-plugins-teskor",
                  "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
