// The dvb module: DVB reception (dvbsrc) and the DVB bin with conditional access (dvbbasebin).
#include <pmf/pmf.h>

#include "plugins-teskor/sys/dvb/pmfdvbbasebin.h"
#include "plugins-teskor/sys/dvb/pmfdvbsrc.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The bin's class reads dvbsrc's properties: dvbsrc comes first.
  if (!pmf_dvbsrc_plugin_init(plugin))
    return FALSE;
  return pmf_dvb_base_bin_plugin_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "dvb", "DVB elements", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
