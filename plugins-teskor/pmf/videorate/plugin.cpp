// The videorate module: "videorate".
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/videorate/pmfvideorate.h"

namespace {

// Registers the one element of this module from a table, giving each entry's name, rank and type
// function to the shared helper when the plugin is loaded.
constexpr pmf::ElementRegistration kElements[] = {
    {"videorate", PMF_RANK_NONE, pmf_video_rate_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The category is defined beside the element and set up before registration, so it is ready for
  // the element's messages.
  PMF_DEBUG_CATEGORY_INIT(pmf_video_rate_debug, "videorate", 0, "VideoRate stream fixer");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videorate", "Adjusts video frames", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "", "2012-01-14T20:54Z");
