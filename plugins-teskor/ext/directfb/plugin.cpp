// The directfb module: "dfbvideosink".
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/directfb/pmfdfbvideosink.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    // Never chosen by an automatic sink: DirectFB takes over the console, and a failed start
    // of its library leaves a thread that crashes the process.
    {"dfbvideosink", PMF_RANK_NONE, pmf_dfb_video_sink_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_dfb_video_sink_debug, "dfbvideosink", 0, "DirectFB video sink");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "dfbvideosink", "DirectFB video output plugin", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "", "2012-01-14T20:54Z");
