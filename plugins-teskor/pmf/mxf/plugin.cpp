// The mxf module: MXF files.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/pmf/mxf/mxfreaders.h"
#include "plugins-teskor/pmf/mxf/pmfmxfdemux.h"
#include "plugins-teskor/pmf/mxf/pmfmxfmux.h"

// Registers the module's demuxer and muxer when the plugin is loaded. plugin_init() sets up the
// log category, the reading side and the mux writers before it registers the element table, so
// that set-up is done before either element can be created through the registry.
PMF_DEBUG_CATEGORY_STATIC(mxf_debug);

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"mxfdemux", PMF_RANK_PRIMARY, pmf_mxf_demux_get_type},
    {"mxfmux", PMF_RANK_PRIMARY, pmf_mxf_mux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(mxf_debug, "mxf", 0, "MXF");
  mxf_readers_init();
  pmf_mxf_mux_register_writers();
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mxf", "MXF plugin library", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
