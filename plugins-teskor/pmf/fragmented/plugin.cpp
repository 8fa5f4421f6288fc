// The fragmented module: the HLS demuxer.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/pmf/fragmented/pmfhlsdemux.h"

namespace {

// Each entry gives an element's name, rank and type function; another element of this module needs
// its own entry here.
constexpr pmf::ElementRegistration kElements[] = {
    {"hlsdemux", PMF_RANK_PRIMARY, pmf_hls_demux_get_type},
};

gboolean fragmented_init(PmfPlugin *plugin) noexcept {
  // Set up before the elements are registered, so the category exists by the time an element can
  // be created and log to it.
  PMF_DEBUG_CATEGORY_INIT(pmf_hls_demux_debug, "fragmented", 0, "fragmented");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "fragmented", "Fragmented streaming plugins", fragmented_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor Plug-ins", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
