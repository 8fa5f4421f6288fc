// The xvimagesink module: "xvimagesink".
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-vellam/sys/xvimage/pmfxvimagesink.h"

namespace {

// Hands one element to the framework when the module loads: plugin_init sets up the debug
// category, registers the table and returns whether that worked.
constexpr pmf::ElementRegistration kElements[] = {
    {"xvimagesink", PMF_RANK_PRIMARY, pmf_xv_image_sink_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Done first, so that the category exists before the element's code can log to it.
  PMF_DEBUG_CATEGORY_INIT(pmf_xv_image_sink_debug, "xvimagesink", 0, "xvimagesink element");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "xvimagesink", "XFree86 video output plugin using Xv extension",
                  plugin_init, "0.10.36", "LGPL", "pmf-plugins-vellam", "Plumora Vellam",
                  "http://example.org/", "2012-02-20T12:00Z");
