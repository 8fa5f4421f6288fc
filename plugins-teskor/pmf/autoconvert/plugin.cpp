// The autoconvert module: registers "autoconvert".
#include <pmf/cxx/registration.h>
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/autoconvert/pmfautoconvert.h"

namespace {

// Lists the module's one element in a table that plugin_init hands to the shared registration
// helper.
constexpr pmf::ElementRegistration kElements[] = {
    {"autoconvert", PMF_RANK_NONE, pmf_auto_convert_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The debug category is set up before registration, so it is ready before any element can be
  // created and log to it.
  PMF_DEBUG_CATEGORY_INIT(pmf_auto_convert_debug, "autoconvert", 0, "Auto convert based on caps");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "autoconvert", "Selects converter element based on caps", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor",
                  "http://example.org/", "2012-01-14T20:54Z");
