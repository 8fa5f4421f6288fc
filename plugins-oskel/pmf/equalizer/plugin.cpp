// The equalizer module.
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/registration.h>

#include "plugins-oskel/pmf/equalizer/pmfiirequalizernbands.h"

namespace {

// Offers the equalizer element to the plugin loader, once the debug category and the controller
// library are set up.
constexpr pmf::ElementRegistration kElements[] = {
    {"equalizer-nbands", PMF_RANK_NONE, pmf_iir_equalizer_nbands_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_equalizer_debug, "equalizer", 0, "equalizer");
  // The band properties are flagged controllable and synced per buffer, which needs the controller
  // library initialised.
  pmf_controller_init(nullptr, nullptr);
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "equalizer", "Plumora audio equalizers", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", "", "2012-01-13T19:16Z");
