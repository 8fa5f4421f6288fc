// The opencv module: video analysis elements over the OpenCV library.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/opencv/pmfmotioncells.h"

namespace {

// Each element's init function creates its debug category and registers its factory.
constexpr PmfPluginInitFunc kElements[] = {
    pmf_motioncells_plugin_init,
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "opencv", "Plumora OpenCV Plugins", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
