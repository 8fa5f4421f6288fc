// The colour-space conversion module: the "colorspace" element.
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/colorspace/pmfcolorspace.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_colorspace_debug, "colorspace", 0, "Colorspace Converter");
  return pmf_element_register(plugin, "colorspace", PMF_RANK_NONE, PMF_TYPE_CSP);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "colorspace", "Colorspace conversion", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "", "", "2012-01-14T20:54Z");
