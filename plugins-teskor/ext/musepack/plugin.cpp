// The musepack module: "musepackdec".
#include <pmf/pmf.h>

#include "plugins-teskor/ext/musepack/pmfmusepackdec.h"

// Registers the Musepack decoder element with the framework when the plugin is loaded, and sets up
// the log category that the decoder's code writes to.
PMF_DEBUG_CATEGORY_EXTERN(musepackdec_debug);

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Set up before registration, so that the category exists once an element can be created.
  PMF_DEBUG_CATEGORY_INIT(musepackdec_debug, "musepackdec", 0, "mpc decoder");
  return pmf_element_register(plugin, "musepackdec", PMF_RANK_PRIMARY, PMF_TYPE_MUSEPACK_DEC);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "musepack", "Musepack decoder", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
