// The videobox module: borders and crops of video.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/videobox/pmfvideobox.h"

namespace {

// Registers the "videobox" element, at rank NONE, when the plugin is loaded, and reports to the
// loader whether that worked.
constexpr pmf::ElementRegistration kElements[] = {
    {"videobox", PMF_RANK_NONE, pmf_video_box_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Comes before the registration, so the category is ready by the time an element of this type
  // can log to it.
  PMF_DEBUG_CATEGORY_INIT(pmf_video_box_debug, "videobox", 0,
                          "Resizes a video by adding borders or cropping");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videobox", "resizes a video by adding borders or cropping", plugin_init,
                  "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "",
                  "2012-01-13T19:16Z");
