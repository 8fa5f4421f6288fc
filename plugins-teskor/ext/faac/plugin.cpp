// The faac module: the AAC encoder.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/faac/pmffaac.h"

namespace {

// Registers the one element "faac" at secondary rank. plugin_init passes the table to the
// registration helper and returns its result, so a failed registration is reported as a failed
// plugin start.
constexpr pmf::ElementRegistration kElements[] = {
    {"faac", PMF_RANK_SECONDARY, pmf_faac_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "faac", "Free AAC Encoder (FAAC)", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
