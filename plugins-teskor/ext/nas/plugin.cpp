// The nas module: audio played on a Network Audio System server.

#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/ext/nas/pmfnassink.h"

extern PmfDebugCategory *nas_debug;

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(nas_debug, "NAS", 0, nullptr);
  return pmf_element_register(plugin, "nassink", PMF_RANK_NONE, PMF_TYPE_NAS_SINK);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "nas", "NAS (Network Audio System) support for Plumora", plugin_init,
                  "0.10.23.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:02Z");
