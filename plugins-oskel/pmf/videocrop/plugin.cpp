// The videocrop module: a rectangle cut out of video.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/videocrop/pmfvideocrop.h"

namespace {

// Registers the "videocrop" element, at rank NONE, when the plugin is loaded, and passes the
// outcome back to the loader.
constexpr pmf::ElementRegistration kElements[] = {
    {"videocrop", PMF_RANK_NONE, pmf_video_crop_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Runs ahead of the registration, so that the element's log messages have their category from
  // the start.
  PMF_DEBUG_CATEGORY_INIT(pmf_video_crop_debug, "videocrop", 0, "crops video");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videocrop", "Crops video into a user-defined region", plugin_init,
                  "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "",
                  "2012-01-13T19:16Z");
