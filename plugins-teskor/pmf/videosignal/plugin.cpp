// The videosignal module: "videoanalyse", "videodetect" and "videomark".
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/videosignal/pmfvideoanalyse.h"
#include "plugins-teskor/pmf/videosignal/pmfvideodetect.h"
#include "plugins-teskor/pmf/videosignal/pmfvideomark.h"

namespace {

// The debug categories come first, so that they exist before any of the three element types is
// registered and can be used. Returns TRUE only if each of the registrations succeeded.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_video_analyse_debug, "videoanalyse", 0, "Video Analyse element");
  PMF_DEBUG_CATEGORY_INIT(pmf_video_detect_debug, "videodetect", 0, "Video detect");
  PMF_DEBUG_CATEGORY_INIT(pmf_video_mark_debug, "videomark", 0, "Video mark");

  // All three are attempted whatever the others gave.
  gboolean ok = pmf_element_register(plugin, "videoanalyse", PMF_RANK_NONE, PMF_TYPE_VIDEO_ANALYSE);
  // The call stands to the left of &&, so a FALSE already in ok cannot short-circuit it; with ok
  // first, a failed videoanalyse would keep videodetect from being registered.
  ok = pmf_element_register(plugin, "videodetect", PMF_RANK_NONE, PMF_TYPE_VIDEO_DETECT) && ok;
  ok = pmf_element_register(plugin, "videomark", PMF_RANK_NONE, PMF_TYPE_VIDEO_MARK) && ok;
  return ok;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videosignal", "Various video signal analysers", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "", "2012-01-14T20:54Z");
