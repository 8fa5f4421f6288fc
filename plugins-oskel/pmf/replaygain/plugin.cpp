// The replaygain module: ReplayGain analysis, limiting and volume.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-oskel/pmf/replaygain/pmfrganalysis.h"
#include "plugins-oskel/pmf/replaygain/pmfrglimiter.h"
#include "plugins-oskel/pmf/replaygain/pmfrgvolume.h"
#include "plugins-oskel/pmf/replaygain/rgtags.h"

namespace {

// Registers the module's three elements by factory name, after setting up the debug category and
// the tag that the analysis uses.
constexpr pmf::ElementRegistration kElements[] = {
    {"rganalysis", PMF_RANK_NONE, pmf_rg_analysis_get_type},
    {"rglimiter", PMF_RANK_NONE, pmf_rg_limiter_get_type},
    {"rgvolume", PMF_RANK_NONE, pmf_rg_volume_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Comes before the elements are registered, because the analysis logs through this category.
  PMF_DEBUG_CATEGORY_INIT(pmf_rg_analysis_debug, "rganalysis", 0, "ReplayGain analysis element");
  // finish_track() adds this tag to its lists as a double, so the type here has to stay
  // G_TYPE_DOUBLE.
  pmf_tag_register(PMF_TAG_REFERENCE_LEVEL, PMF_TAG_FLAG_META, G_TYPE_DOUBLE, "reference level",
                   "ReplayGain reference level", pmf_tag_merge_use_first);
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "replaygain", "ReplayGain volume normalization", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:16Z");
