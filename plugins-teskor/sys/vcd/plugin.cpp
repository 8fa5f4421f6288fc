// The vcdsrc module: the Video CD source.
#include <pmf/pmf.h>

#include "plugins-teskor/sys/vcd/pmfvcdsrc.h"

namespace {

// Registers the Video CD source element with secondary rank; its debug category is set up by the
// element's own class init and not here.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_element_register(plugin, "vcdsrc", PMF_RANK_SECONDARY, PMF_TYPE_VCDSRC);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "vcdsrc", "Asynchronous read from VCD disk", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
