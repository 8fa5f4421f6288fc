// The smpte module: the SMPTE wipe element over the mask registry (pmfmask.h), which the
// module fills when it loads.
#include <pmf/cxx/registration.h>

#include "plugins-oskel/pmf/smpte/pmfsmpte.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"smpte", PMF_RANK_NONE, pmf_smpte_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_smpte_debug, "smpte", 0, "SMPTE transitions");
  _pmf_mask_init();
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "smpte", "Apply the standard SMPTE transitions on video images",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "",
                  "2012-01-13T19:16Z");
