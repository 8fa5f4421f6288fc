// The gmedec module: game-console music through libgme.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/gmedec/pmfgmedec.h"

namespace {

// A new element needs just a row here: name, rank and type getter. The table holds the getter, not
// its result.
constexpr pmf::ElementRegistration kElements[] = {
    {"gmedec", PMF_RANK_PRIMARY, pmf_gme_dec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // With one row, a failed registration of "gmedec" fails the whole module.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "gmedec", "GME Audio Decoder", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
