// The iec958 module: the AC-3 to IEC 958 padding element.
#include <pmf/pmf.h>

#include "plugins-brivet/pmf/iec958/pmfac3iec958.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_element_register(plugin, "ac3iec958", PMF_RANK_NONE, PMF_TYPE_AC3IEC);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "iec958", "Convert raw AC3 into IEC958 (S/PDIF) frames", plugin_init,
                  "0.10.18.1", "LGPL", "pmf-plugins-brivet", "Plumora Brivet",
                  "http://example.org/", "2012-01-13T19:31Z");
