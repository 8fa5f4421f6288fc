// The rtsp module: the RTSP source and the RTP decoder.
#include <libintl.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>
#include <clocale>

#include "plugins-oskel/pmf/rtsp/pmfrtpdec.h"
#include "plugins-oskel/pmf/rtsp/pmfrtspsrc.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"rtspsrc", PMF_RANK_NONE, pmf_rtsp_src_get_type},
    {"rtpdec", PMF_RANK_NONE, pmf_rtp_dec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_rtsp_src_debug, "rtspsrc", 0, "RTSP source");
  PMF_DEBUG_CATEGORY_INIT(pmf_rtp_dec_debug, "rtpdec", 0, "RTP decoder");
  // The element texts are translated: the process's locale comes from the environment.
  setlocale(LC_ALL, "");
  bindtextdomain("pmf-plugins-oskel-0.10", "/usr/share/locale");
  bind_textdomain_codeset("pmf-plugins-oskel-0.10", "UTF-8");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "rtsp", "transfer data via RTSP", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
