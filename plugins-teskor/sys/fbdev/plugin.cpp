// The fbdevsink module: video on the Linux framebuffer.
#include <pmf/pmfconfig.h>

#include "plugins-teskor/sys/fbdev/pmffbdevsink.h"

namespace {

// Registers the framebuffer sink as an element and first sets up the debug category, which the
// sink's own code uses as its default for logging.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_fbdevsink_debug, "fbdevsink", 0, "linux framebuffer video sink");
  return pmf_element_register(plugin, "fbdevsink", PMF_RANK_NONE, PMF_TYPE_FBDEVSINK);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "fbdevsink", "linux framebuffer video sink", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
