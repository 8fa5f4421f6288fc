// The video scaler module.
#include <pmf/pmfplugin.h>

#include "plugins-vellam/pmf/videoscale/pmfvideoscale.h"

// Kept outside the anonymous namespace because pmfvideoscale.cpp refers to it as extern.
PMF_DEBUG_CATEGORY(pmf_video_scale_debug);

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The category is set up before registration, so it is ready when the element starts logging.
  PMF_DEBUG_CATEGORY_INIT(pmf_video_scale_debug, "videoscale", 0, "videoscale element");
  return pmf_element_register(plugin, "videoscale", PMF_RANK_NONE, PMF_TYPE_VIDEO_SCALE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videoscale", "Resizes video", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", "http://example.org/",
                  "2012-01-13T19:02Z");
