// The videomaxrate module: "videomaxrate".
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/videomaxrate/pmfvideomaxrate.h"

namespace {

// Creates the debug category before registering the element, so the category exists by the time an
// instance can log, and passes the outcome of the registration back as the module's own.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_video_max_rate_debug, "videomaxrate", 0,
                          "Video maximum rate adjuster");
  return pmf_element_register(plugin, "videomaxrate", PMF_RANK_NONE, PMF_TYPE_VIDEO_MAX_RATE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videomaxrate", "Drop extra frames", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "", "2012-01-14T20:54Z");
