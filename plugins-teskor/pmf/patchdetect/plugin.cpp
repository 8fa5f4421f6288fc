// The patchdetect module: "patchdetect".
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/patchdetect/pmfpatchdetect.h"

namespace {

// The category comes with the type; the module loads only when the element was registered.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_element_register(plugin, "patchdetect", PMF_RANK_NONE, PMF_TYPE_PATCHDETECT);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "patchdetect", "patchdetect element", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor Plug-ins", "", "2012-01-14T20:54Z");
