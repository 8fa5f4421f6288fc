// The MPEG demuxers module: registers the program-stream demuxer, the transport-stream demuxer
// and the transport-stream parser, in that order, stopping at the first that fails.
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/mpegdemux/mpegdemux-pesfilter.h"
#include "plugins-teskor/pmf/mpegdemux/pmfmpegtsparse.h"

PMF_DEBUG_CATEGORY_EXTERN(pmf_mpegsectionfilter_debug);

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (pmf_mpegpesfilter_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_mpegpesfilter_debug, "mpegpesfilter", 0,
                            "MPEG-TS/PS PES filter output");
  return pmf_mpegtsparse_plugin_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mpegdemux2", "MPEG demuxers", plugin_init, "0.10.22.1", "unknown",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
