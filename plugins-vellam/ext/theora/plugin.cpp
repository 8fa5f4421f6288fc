// The theora module: the Theora decoder, encoder and parser.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-vellam/ext/theora/pmftheoradec.h"
#include "plugins-vellam/ext/theora/pmftheoraenc.h"
#include "plugins-vellam/ext/theora/pmftheoraparse.h"

namespace {

// Ties the three Theora elements to one module: plugin_init creates their debug categories, then
// passes this table to register_table and returns its result as its own.
constexpr pmf::ElementRegistration kElements[] = {
    {"theoradec", PMF_RANK_PRIMARY, pmf_theora_dec_get_type},
    {"theoraenc", PMF_RANK_PRIMARY, pmf_theora_enc_get_type},
    {"theoraparse", PMF_RANK_NONE, pmf_theora_parse_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The categories come before the registration, so they exist by the time a registered element
  // can log to them.
  PMF_DEBUG_CATEGORY_INIT(pmf_theoradec_debug, "theoradec", 0, "Theora decoder");
  PMF_DEBUG_CATEGORY_INIT(pmf_theoraenc_debug, "theoraenc", 0, "Theora encoder");
  PMF_DEBUG_CATEGORY_INIT(pmf_theoraparse_debug, "theoraparse", 0, "Theora parser");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

// Hands plugin_init to the framework as the module's entry point.
PMF_PLUGIN_DEFINE(0, 10, "theora", "Theora plugin library", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
