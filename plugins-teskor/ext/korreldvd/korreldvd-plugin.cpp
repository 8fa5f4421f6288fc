// The Korrel DVD module: the DVD demuxer's debug categories.
#include <pmf/pmfplugin.h>

#include "plugins-teskor/ext/korreldvd/korreldvd-mpegdemux.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_qorps_demux_plugin_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "korreldvd", "Korrel DVD playback elements", plugin_init, "0.10.22.1",
                  "GPL", "pmf-plugins-teskor", "Plumora", "http://example.org/",
                  "2012-01-14T20:54Z");
