// The flx module: the FLIC animation decoder.
#include <pmf/cxx/registration.h>

#include "plugins-oskel/pmf/flx/pmfflxdec.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"flxdec", PMF_RANK_PRIMARY, pmf_flxdec_get_type},
};

// Sets up the debug category before the element is registered, so that pmf_flxdec_debug is ready
// before any flxdec can be made and log through it. The table's result becomes the module's.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_flxdec_debug, "flxdec", 0, "FLX video decoder");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "flx", "FLC/FLI/FLX video decoder", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", "", "2012-01-13T19:16Z");
