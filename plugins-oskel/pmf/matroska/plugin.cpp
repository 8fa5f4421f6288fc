// The matroska module: Matroska and WebM.
#include <pmf/avdemux/pmfavdemux.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"matroskademux", PMF_RANK_PRIMARY, pmf_av_demux_matroskademux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "matroska", "Matroska and WebM stream handling", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:16Z");
