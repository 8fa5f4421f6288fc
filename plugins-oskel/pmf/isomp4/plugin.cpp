// The isomp4 module: ISO base media, QuickTime, 3GPP and Motion JPEG 2000.
#include <pmf/avdemux/pmfavdemux.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"qtdemux", PMF_RANK_PRIMARY, pmf_av_demux_qtdemux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "isomp4", "ISO base media file format support (mp4, 3gpp, qt, mj2)",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel",
                  PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
