// The law module: G.711 mu-law and A-law encoders and decoders.
#include <pmf/cxx/registration.h>

#include "plugins-oskel/pmf/law/pmfalawdec.h"
#include "plugins-oskel/pmf/law/pmfalawenc.h"
#include "plugins-oskel/pmf/law/pmfmulawdec.h"
#include "plugins-oskel/pmf/law/pmfmulawenc.h"

namespace {

// The table pairs each factory name with its rank and type getter, and the module's init hands it
// whole to the registration helper. All four elements share one rank, and what the helper returns
// becomes the result of the init.
constexpr pmf::ElementRegistration kElements[] = {
    {"mulawenc", PMF_RANK_PRIMARY, pmf_mu_law_enc_get_type},
    {"mulawdec", PMF_RANK_PRIMARY, pmf_mu_law_dec_get_type},
    {"alawenc", PMF_RANK_PRIMARY, pmf_alaw_enc_get_type},
    {"alawdec", PMF_RANK_PRIMARY, pmf_alaw_dec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // With this mode the table's order matters: an entry that fails keeps the ones after it from
  // being registered.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "law", "G.711 mu-law and A-law audio conversion", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "http://example.org/",
                  "2012-01-13T19:16Z");
