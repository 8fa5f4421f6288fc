// The aasink module: video as ASCII art.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/ext/aasink/pmfaasink.h"

namespace {

// Makes the ASCII art sink known to the plugin system: the module definition names plugin_init,
// which registers the single row of this table at rank none.
constexpr pmf::ElementRegistration kElements[] = {
    {"aasink", PMF_RANK_NONE, pmf_aasink_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "aasink", "ASCII Art video sink", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", "http://example.org/", "2012-01-13T19:16Z");
