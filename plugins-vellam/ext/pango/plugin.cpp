// The pango module: text rendered with Pango and Cairo over video.
#include <pmf/pmf.h>

#include "plugins-vellam/ext/pango/pmftextoverlay.h"
#include "plugins-vellam/ext/pango/pmftimeoverlay.h"

namespace {

// Each element's debug category is set up before its type is registered, so no code of a type runs
// ahead of its category. Registration stops at the first failure: if "textoverlay" is refused,
// "timeoverlay" is not tried and the function returns FALSE.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_text_overlay_debug, "textoverlay", 0, "Text overlay");
  PMF_DEBUG_CATEGORY_INIT(pmf_time_overlay_debug, "timeoverlay", 0, "Time overlay");
  return pmf_element_register(plugin, "textoverlay", PMF_RANK_NONE, PMF_TYPE_TEXT_OVERLAY) &&
         pmf_element_register(plugin, "timeoverlay", PMF_RANK_NONE, PMF_TYPE_TIME_OVERLAY);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "pango", "Pango-based text rendering and overlay", plugin_init, "0.10.36",
                  "LGPL", "pmf-plugins-vellam", "Plumora Vellam", "http://example.org/",
                  "2012-02-20T12:00Z");
