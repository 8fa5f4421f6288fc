// The mplex module: the MPEG program-stream multiplexer over mjpegtools' mplex library.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/mplex/pmfmplex.h"

namespace {

// With no rank, automatic element selection passes over the multiplexer; an application has to ask
// for it by name.
constexpr pmf::ElementRegistration kElements[] = {
    {"mplex", PMF_RANK_NONE, pmf_mplex_get_type},
};

// The result goes back to the plugin loader, so a failed registration makes the whole module fail
// to load.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mplex", "High-quality MPEG/DVD/SVCD/VCD video/audio multiplexer",
                  plugin_init, "0.10.22.1", "GPL", "pmf-plugins-teskor", "Plumora Teskor",
                  "http://example.org/", "2012-01-14T20:54Z");
