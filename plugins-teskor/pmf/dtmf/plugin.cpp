// The dtmf module.
#include "plugins-teskor/pmf/dtmf/pmfdtmfdetect.h"
#include "plugins-teskor/pmf/dtmf/pmfdtmfsrc.h"
#include "plugins-teskor/pmf/dtmf/pmfrtpdtmfdepay.h"
#include "plugins-teskor/pmf/dtmf/pmfrtpdtmfsrc.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Registration stops at the first element that fails, since && skips the calls after it, and the
  // module's init then returns FALSE. Elements registered before that are not undone here.
  return pmf_dtmf_detect_plugin_init(plugin) && pmf_dtmf_src_plugin_init(plugin) &&
         pmf_rtp_dtmf_src_plugin_init(plugin) && pmf_rtp_dtmf_depay_plugin_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "dtmf", "DTMF plugins", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "", "2012-01-14T20:54Z");
