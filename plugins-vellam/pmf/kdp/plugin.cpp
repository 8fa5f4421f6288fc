// The kdp module: the KDP payloader and depayloader.
#include <pmf/dataprotocol/dataprotocol.h>
#include <pmf/pmfconfig.h>

#include "plugins-vellam/pmf/kdp/pmfkdpdepay.h"
#include "plugins-vellam/pmf/kdp/pmfkdppay.h"

namespace {

// Readies the data protocol library, then registers both elements; if the depayloader fails, the
// payloader is not tried and the set-up as a whole fails.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_dp_init();
  return pmf_kdp_depay_plugin_init(plugin) && pmf_kdp_pay_plugin_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "kdp", "Payload/depayload KDP packets", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
