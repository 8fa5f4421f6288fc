// The navigationtest module: "navigationtest".
#include <pmf/pmfplugin.h>

#include "plugins-oskel/pmf/navigationtest/pmfnavigationtest.h"

namespace {

// Creates the debug category before registering the element that logs to it, and returns the
// result of the registration as that of loading the module.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_navigationtest_debug, "navigationtest", 0, "navigationtest");
  return pmf_element_register(plugin, "navigationtest", PMF_RANK_NONE, PMF_TYPE_NAVIGATIONTEST);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "navigationtest", "Template for a video filter", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "", "2012-01-13T19:16Z");
