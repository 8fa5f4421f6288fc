// The cacasink module: video as coloured ASCII art.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/ext/cacasink/pmfcacasink.h"

namespace {

// Lists the module's single element in a table that plugin_init, the entry point named in the
// plugin definition below, hands to the registration helper, whose result becomes the module's
// own.
constexpr pmf::ElementRegistration kElements[] = {
    {"cacasink", PMF_RANK_NONE, pmf_cacasink_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "cacasink", "Colored ASCII Art video sink", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "http://example.org/",
                  "2012-01-13T19:16Z");
