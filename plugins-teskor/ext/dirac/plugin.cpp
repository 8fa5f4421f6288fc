// The dirac module: the Dirac encoder.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/dirac/pmfdiracenc.h"

namespace {

// Each row gives an element's name, rank and type getter; a new element needs a row here.
constexpr pmf::ElementRegistration kElements[] = {
    {"diracenc", PMF_RANK_MARGINAL, pmf_dirac_enc_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Comes first so that the category exists before the element type does; repeated calls change
  // nothing.
  pmf_dirac_debug_init();
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "dirac", "Dirac plugin", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
