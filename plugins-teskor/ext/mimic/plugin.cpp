// The mimic module: the Mimic video encoder and decoder.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/mimic/pmfmimdec.h"
#include "plugins-teskor/ext/mimic/pmfmimenc.h"

namespace {

// Registers the two Mimic elements from one table, both at rank none, so automatic selection
// passes them over and pipelines must name them.
constexpr pmf::ElementRegistration kElements[] = {
    {"mimenc", PMF_RANK_NONE, pmf_mim_enc_get_type},
    {"mimdec", PMF_RANK_NONE, pmf_mim_dec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The first failed registration is reported as the module's own failure.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mimic", "Mimic codec", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
