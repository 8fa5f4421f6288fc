// The automatic sinks module.
#include <pmf/cxx/registration.h>

#include "plugins-oskel/pmf/autodetect/autodetect_debug.h"
#include "plugins-oskel/pmf/autodetect/pmfautoaudiosink.h"
#include "plugins-oskel/pmf/autodetect/pmfautoaudiosrc.h"
#include "plugins-oskel/pmf/autodetect/pmfautovideosink.h"

// Defines the debug category the module's other code logs to, and registers its three elements
// from one table. plugin_init sets the category up first, so it is ready before an element type
// can log.
PMF_DEBUG_CATEGORY(pmf_auto_detect_debug);

namespace {

// Rank none is below the marginal rank at which PmfAutoDetect starts listing candidates, so these
// wrappers stay off its list.
constexpr pmf::ElementRegistration kElements[] = {
    {"autovideosink", PMF_RANK_NONE, pmf_auto_video_sink_get_type},
    {"autoaudiosink", PMF_RANK_NONE, pmf_auto_audio_sink_get_type},
    {"autoaudiosrc", PMF_RANK_NONE, pmf_auto_audio_src_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_auto_detect_debug, "autodetect", 0, "automatic sinks and sources");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "autodetect",
                  "Plugin contains auto-detection plugins for video/audio in- and outputs",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel",
                  "http://example.org/", "2012-01-13T19:16Z");
