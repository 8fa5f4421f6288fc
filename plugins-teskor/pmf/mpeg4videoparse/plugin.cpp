// The mpeg4videoparse module: the MPEG-4 Part 2 video parser.
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/mpeg4videoparse/pmfmpeg4videoparse.h"

namespace {

// Sets up the debug category first, so that it exists before an element can log to it, then
// registers the element and returns the result of that registration as its own.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_mpeg4videoparse_debug, "mpeg4videoparse", 0, "MPEG-4 video parser");
  return pmf_element_register(plugin, "mpeg4videoparse", PMF_RANK_SECONDARY,
                              PMF_TYPE_MPEG4VIDEOPARSE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mpeg4videoparse", "MPEG-4 video parser", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
