// The volume module.
#include <pmf/pmfplugin.h>

#include "plugins-vellam/pmf/volume/pmfvolume.h"

PMF_DEBUG_CATEGORY(pmf_volume_debug);

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_volume_debug, "volume", 0, "volume element");
  return pmf_element_register(plugin, "volume", PMF_RANK_NONE, PMF_TYPE_VOLUME);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "volume", "plugin for controlling audio volume", plugin_init,
                  "0.10.35.1", "LGPL", "pmf-plugins-vellam", "Plumora Vellam",
                  "http://example.org/", "2012-01-13T19:02Z");
