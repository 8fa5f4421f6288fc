// The dc1394 module: IEEE 1394 IIDC cameras through libdc1394.
#include <pmf/pmf.h>

#include "plugins-teskor/ext/dc1394/pmfdc1394.h"

// Registers the dc1394src element when the plugin is loaded and creates the debug category that
// the element's own source file declares as extern and logs to.
PMF_DEBUG_CATEGORY(pmf_dc1394_debug);

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // A second run keeps the existing category.
  if (!pmf_dc1394_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_dc1394_debug, "dc1394", 0, "DC1394 interface");
  return pmf_element_register(plugin, "dc1394src", PMF_RANK_NONE, PMF_TYPE_DC1394);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "dc1394", "1394 IIDC Video Source", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
