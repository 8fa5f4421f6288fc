// The nsf module: the NSF decoder.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/nsf/pmfnsfdec.h"

namespace {

// Registers the module's single element: the plugin definition at the end names plugin_init as its
// entry point, and that passes this table to the framework and returns the outcome.
constexpr pmf::ElementRegistration kElements[] = {
    {"nsfdec", PMF_RANK_PRIMARY, pmf_nsfdec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "nsf", "Uses pindrake to decode .nsf files", plugin_init, "0.10.22.1",
                  "GPL", "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
