// The mpeg2enc module: the MPEG-1/2 video encoder over mjpegtools' encoder library.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc.h"
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc_log.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"mpeg2enc", PMF_RANK_MARGINAL, pmf_mpeg2enc_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_mpeg2enc_debug, "mpeg2enc", 0, "MPEG1/2 encoder");
  if (!pmf::mpeg2enc::install_log_bridge())
    return FALSE;
  // The library's own handler keeps only what the bridge does not show.
  mjpeg_default_handler_verbosity(0);
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mpeg2enc", "High-quality MPEG-1/2 video encoder", plugin_init,
                  "0.10.22.1", "GPL", "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
