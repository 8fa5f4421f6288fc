// The rfbsrc module: the VNC source.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/pmf/librfb/pmfrfbsrc.h"

namespace {

// Makes the "rfbsrc" element available to the framework: plugin_init sets up the debug category
// that the element's code logs to, then registers the one-entry table, and the outcome of that
// registration becomes the plugin's own.
constexpr pmf::ElementRegistration kElements[] = {
    {"rfbsrc", PMF_RANK_NONE, pmf_rfb_src_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_rfb_src_debug, "rfbsrc", 0, "rfb src element");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "rfbsrc", "Connects to a VNC server and decodes RFB stream", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
