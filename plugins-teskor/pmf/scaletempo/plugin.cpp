// The scaletempo module: audio tempo in step with the playback rate.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/pmf/scaletempo/pmfscaletempo.h"

namespace {

// Registers the "scaletempo" element when the framework loads the plugin, through a one-entry
// table that plugin_init hands to register_table.
constexpr pmf::ElementRegistration kElements[] = {
    {"scaletempo", PMF_RANK_NONE, pmf_scaletempo_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The category is set up before the table is registered, so it exists by the time an element can
  // log to it.
  PMF_DEBUG_CATEGORY_INIT(pmf_scaletempo_debug, "scaletempo", 0, "scaletempo element");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "scaletempo", "Scale audio tempo in sync with playback rate", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
