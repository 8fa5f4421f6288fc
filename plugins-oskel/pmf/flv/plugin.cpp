// The flv module: Flash Video.
#include <pmf/avdemux/pmfavdemux.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

namespace {

// Registers the FLV demuxer with the plugin loader. The element type comes from the avdemux
// library, so this module holds only the table entry and the entry point.
constexpr pmf::ElementRegistration kElements[] = {
    {"flvdemux", PMF_RANK_PRIMARY, pmf_av_demux_flvdemux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "flv", "FLV muxing and demuxing plugin", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
