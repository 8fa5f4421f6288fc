// The colour-space conversion module: the "colorspace" element.
#include <pmf/cxx/registration.h>

#include "plugins-teskor/pmf/colorspace/pmfcolorspace.h"

namespace {

// Registers the colorspace element from a one-entry table when the plugin is initialised, after
// setting up the debug category that the element's log calls use.
constexpr pmf::ElementRegistration kElements[] = {
    {"colorspace", PMF_RANK_NONE, pmf_csp_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_colorspace_debug, "colorspace", 0, "Colorspace Converter");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "colorspace", "Colorspace conversion", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "", "", "2012-01-14T20:54Z");
