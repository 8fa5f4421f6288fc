// The kovarlu module: effects from the kovarlu project.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/kovarlu/kovarlueffects.h"

namespace {

constexpr pmf::ElementRegistration kEffects[] = {
    {"edgetv", PMF_RANK_NONE, pmf_edgetv_get_type},
    {"agingtv", PMF_RANK_NONE, pmf_agingtv_get_type},
    {"dicetv", PMF_RANK_NONE, pmf_dicetv_get_type},
    {"warptv", PMF_RANK_NONE, pmf_warptv_get_type},
    {"shagadelictv", PMF_RANK_NONE, pmf_shagadelictv_get_type},
    {"vertigotv", PMF_RANK_NONE, pmf_vertigotv_get_type},
    {"revtv", PMF_RANK_NONE, pmf_revtv_get_type},
    {"quarktv", PMF_RANK_NONE, pmf_quarktv_get_type},
    {"optv", PMF_RANK_NONE, pmf_optv_get_type},
    {"radioactv", PMF_RANK_NONE, pmf_radioactv_get_type},
    {"streaktv", PMF_RANK_NONE, pmf_streaktv_get_type},
    {"rippletv", PMF_RANK_NONE, pmf_rippletv_get_type},
};

// Registration stops at the first failure.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kEffects, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "kovarlu", "effect plugins from the kovarlu project", plugin_init,
                  "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "",
                  "2012-01-13T19:16Z");
