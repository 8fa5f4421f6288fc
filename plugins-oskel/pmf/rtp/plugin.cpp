// The rtp module: the Siren, G.711, MPEG-1 system-stream, H.264 and MPEG-4 audio payloaders
// and depayloaders.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-oskel/pmf/rtp/pmfrtph264depay.h"
#include "plugins-oskel/pmf/rtp/pmfrtph264pay.h"
#include "plugins-oskel/pmf/rtp/pmfrtpmp1sdepay.h"
#include "plugins-oskel/pmf/rtp/pmfrtpmp4adepay.h"
#include "plugins-oskel/pmf/rtp/pmfrtpmp4apay.h"
#include "plugins-oskel/pmf/rtp/pmfrtppcmadepay.h"
#include "plugins-oskel/pmf/rtp/pmfrtppcmapay.h"
#include "plugins-oskel/pmf/rtp/pmfrtppcmudepay.h"
#include "plugins-oskel/pmf/rtp/pmfrtppcmupay.h"
#include "plugins-oskel/pmf/rtp/pmfrtpsirendepay.h"
#include "plugins-oskel/pmf/rtp/pmfrtpsirenpay.h"

namespace {

// Gathers the init functions of the RTP payloaders and depayloaders in one table and runs them
// when the framework loads the module. PMF_PLUGIN_DEFINE names plugin_init as the entry point, and
// plugin_init hands the table to register_table. A new element needs its header included above and
// its init function listed here, or its factory name is not registered.
constexpr PmfPluginInitFunc kParts[] = {
    pmf_rtp_siren_pay_plugin_init,  pmf_rtp_siren_depay_plugin_init, pmf_rtp_pcma_pay_plugin_init,
    pmf_rtp_pcmu_pay_plugin_init,   pmf_rtp_mp1s_depay_plugin_init,  pmf_rtp_pcma_depay_plugin_init,
    pmf_rtp_pcmu_depay_plugin_init, pmf_rtp_h264_pay_plugin_init,    pmf_rtp_h264_depay_plugin_init,
    pmf_rtp_mp4a_pay_plugin_init,   pmf_rtp_mp4a_depay_plugin_init,
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The mode asks to stop at the first part that fails, so the order of the table decides which
  // elements are already registered by then.
  return pmf::register_table(plugin, kParts, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "rtp", "Real-time protocol plugins", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
