// The vmnc module: the VMnc video decoder.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/pmf/vmnc/pmfvmncdec.h"

namespace {

// Registers the decoder element from a table, so a further element of this module would be one
// more row.
constexpr pmf::ElementRegistration kElements[] = {
    {"vmncdec", PMF_RANK_PRIMARY, pmf_vmnc_dec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The category is set up before registration, so that the element's code can log from its first
  // call.
  PMF_DEBUG_CATEGORY_INIT(pmf_vmnc_dec_debug, "vmncdec", 0, "VMnc decoder");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "vmnc", "VmWare Video Codec plugins", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
