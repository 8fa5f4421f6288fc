// The mpegstream module: the system-stream demuxer "mpegdemux" on its parse base.
#include <pmf/pmf.h>

#include "plugins-brivet/pmf/mpegstream/pmfmpegdemux.h"
#include "plugins-brivet/pmf/mpegstream/pmfmpegparse.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Skipped when the category already exists, so a second call keeps the one in place.
  if (pmf_mpegparse_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_mpegparse_debug, "mpegparse", 0, "MPEG parser element");
  // The result of registering the demuxer is the result of the module: if it fails, plugin_init
  // fails.
  return pmf_mpeg_demux_plugin_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mpegstream", "MPEG system stream parser", plugin_init, "0.10.18.1",
                  "LGPL", "pmf-plugins-brivet", "Plumora Brivet", "http://example.org/",
                  "2012-01-13T19:31Z");
