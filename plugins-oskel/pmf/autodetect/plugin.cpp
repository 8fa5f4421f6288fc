// The automatic sinks module.
#include <pmf/pmfplugin.h>

#include "plugins-oskel/pmf/autodetect/autodetect_debug.h"
#include "plugins-oskel/pmf/autodetect/pmfautoaudiosink.h"
#include "plugins-oskel/pmf/autodetect/pmfautovideosink.h"

PMF_DEBUG_CATEGORY(pmf_auto_detect_debug);

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_auto_detect_debug, "autodetect", 0, "automatic sinks");
  return pmf_element_register(plugin, "autovideosink", PMF_RANK_NONE,
                              PMF_TYPE_AUTO_VIDEO_SINK) &&
         pmf_element_register(plugin, "autoaudiosink", PMF_RANK_NONE, PMF_TYPE_AUTO_AUDIO_SINK);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "autodetect",
                  "Plugin contains auto-detection plugins for video/audio in- and outputs", plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel",
                  "http://example.org/", "2012-01-13T19:16Z");
