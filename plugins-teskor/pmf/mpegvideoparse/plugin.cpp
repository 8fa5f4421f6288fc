// The mpegvideoparse module: the legacy MPEG-1/2 video parser.
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/mpegvideoparse/pmflegacympegvideoparse.h"

namespace {

// Sets up the shared debug category first, so that the packetiser, the header parsers and the
// element can log through it, then registers the element with rank none; the registration's result
// becomes the module's own.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_legacympegvideoparse_debug, "legacympegvideoparse", 0,
                          "MPEG Video Parser");
  return pmf_element_register(plugin, "legacympegvideoparse", PMF_RANK_NONE,
                              PMF_TYPE_MPEGVIDEOPARSE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mpegvideoparse", "MPEG-1 and MPEG-2 video parser", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor",
                  "http://example.org/", "2012-01-14T20:54Z");
