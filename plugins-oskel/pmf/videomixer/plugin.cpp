// The videomixer module: "videomixer".
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/videomixer/pmfvideomixer.h"

namespace {

// Makes the mixer's element type available under the factory name "videomixer": PMF_PLUGIN_DEFINE
// names plugin_init as the entry, which sets up the debug category and then registers this table.
constexpr pmf::ElementRegistration kElements[] = {
    {"videomixer", PMF_RANK_PRIMARY, pmf_video_mixer_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_video_mixer_debug, "videomixer", 0, "video mixer");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videomixer", "Video mixer", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", "", "2012-01-13T19:16Z");
