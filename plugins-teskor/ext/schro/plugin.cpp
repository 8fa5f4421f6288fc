// The schro module: the Dirac decoder and encoder.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/ext/schro/unbuilt.h"

// Registers the Dirac decoder and encoder from one table when the module is loaded, after setting
// up their debug category.
PMF_DEBUG_CATEGORY_STATIC(pmf_schro_debug);

namespace {

// The rows hold functions instead of types, because a GType exists only at run time and could not
// stand in a constexpr table.
constexpr pmf::ElementRegistration kElements[] = {
    {"schrodec", PMF_RANK_PRIMARY, pmf::schro::schrodec_get_type},
    {"schroenc", PMF_RANK_PRIMARY, pmf::schro::schroenc_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_schro_debug, "schro", 0, "Schroedinger");
  return pmf::register_table(plugin, kElements, pmf::Combine::kIgnore);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "schro", "Schroedinger plugin", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
