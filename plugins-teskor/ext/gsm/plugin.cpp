// The gsm module: the GSM 06.10 full-rate encoder and decoder.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/gsm/pmfgsmdec.h"
#include "plugins-teskor/ext/gsm/pmfgsmenc.h"

namespace {

// Registers the encoder and the decoder from one table, giving up at the first entry that fails.
// The decoder has primary rank and the encoder none, so automatic selection by rank can favour
// just the decoder.
constexpr pmf::ElementRegistration kElements[] = {
    {"gsmenc", PMF_RANK_NONE, pmf_gsmenc_get_type},
    {"gsmdec", PMF_RANK_PRIMARY, pmf_gsmdec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "gsm", "GSM encoder/decoder", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
