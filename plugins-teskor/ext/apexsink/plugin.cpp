// The apexsink module: audio played on AirPort Express receivers.

#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/ext/apexsink/pmfapexsink.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_element_register(plugin, "apexsink", PMF_RANK_NONE, PMF_TYPE_APEX_SINK);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "apexsink", "Apple AirPort Express Plug-in", plugin_init, "0.10.23.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:16Z");
