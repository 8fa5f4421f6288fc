// The hdvparse module: the HDV auxiliary-pack inspector.
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/hdvparse/pmfhdvparse.h"

namespace {

// The result of the registration is the module's own result, so the module reports failure when
// its one element can't be registered.
gboolean HDVParse_init(PmfPlugin *plugin) noexcept {
  return pmf_element_register(plugin, "hdvparse", PMF_RANK_NONE, PMF_TYPE_HDVPARSE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "hdvparse", "HDV private stream parser", HDVParse_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora", "http://example.org/",
                  "2012-01-14T20:54Z");
