// The subparse module: the subtitle file parser.
#include <pmf/pmfplugin.h>

#include "plugins-vellam/pmf/subparse/pmfsubparse.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The result is dropped: this first call creates the "subparse" debug category at module load,
  // rather than when an element first logs.
  pmf::subparse::debug_category();
  // A failed registration becomes the module's own result.
  return pmf_element_register(plugin, "subparse", PMF_RANK_PRIMARY, PMF_TYPE_SUB_PARSE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "subparse", "Subtitle parsing", plugin_init, "0.10.36", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", "http://example.org/",
                  "2012-02-20T12:00Z");
