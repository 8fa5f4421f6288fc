// The colour-space conversion module: the "colorspace" element.
#include <pmf/cxx/registration.h>

#include "plugins-teskor/pmf/colorspace/pmfcsp.h"

// The category of the element and the converter; whichever comes first creates it.
PMF_DEBUG_CATEGORY_STATIC(colorspace_debug);

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"colorspace", PMF_RANK_NONE, pmf_csp_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(colorspace_debug, "colorspace", 0, "Colorspace Converter");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "colorspace", "Colorspace conversion", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "", "", "2012-01-14T20:54Z");
