// The videofilter module: gamma correction, colour balance and flipping of video.
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/videofilter/pmfgamma.h"
#include "plugins-oskel/pmf/videofilter/pmfvideobalance.h"
#include "plugins-oskel/pmf/videofilter/pmfvideoflip.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"gamma", PMF_RANK_NONE, pmf_gamma_get_type},
    {"videobalance", PMF_RANK_NONE, pmf_video_balance_get_type},
    {"videoflip", PMF_RANK_NONE, pmf_video_flip_get_type},
};

// The filters' properties are controllable. Registration stops at the first failure.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_gamma_debug, "gamma", 0, "gamma correction");
  PMF_DEBUG_CATEGORY_INIT(pmf_video_balance_debug, "videobalance", 0, "video balance");
  PMF_DEBUG_CATEGORY_INIT(pmf_video_flip_debug, "videoflip", 0, "video flipper");
  pmf_controller_init(nullptr, nullptr);
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videofilter", "Video filters plugin", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", "", "2012-01-13T19:16Z");
