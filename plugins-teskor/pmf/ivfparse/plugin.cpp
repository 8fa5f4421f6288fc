// The ivfparse module: the IVF parser.
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/ivfparse/pmfivfparse.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Made before registration, so that the category exists before an element can log; further calls
  // return the same one.
  pmf::ivfparse::debug_category();
  return pmf_element_register(plugin, "ivfparse", PMF_RANK_PRIMARY, PMF_TYPE_IVF_PARSE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "ivfparse", "IVF parser", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "", "", "2012-01-14T20:54Z");
