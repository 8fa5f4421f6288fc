// The jpeg module: the JPEG and Smoke encoders and decoders.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-oskel/ext/jpeg/pmfjpegdec.h"
#include "plugins-oskel/ext/jpeg/pmfjpegenc.h"
#include "plugins-oskel/ext/jpeg/unbuilt.h"

namespace {

// Ties four element names to their ranks and type functions and registers them when the plugin is
// loaded. plugin_init sets up the two debug categories before it passes on the table, since the
// code of jpegenc and jpegdec names them as its default log categories.
constexpr pmf::ElementRegistration kElements[] = {
    {"jpegenc", PMF_RANK_PRIMARY, pmf_jpeg_enc_get_type},
    {"jpegdec", PMF_RANK_PRIMARY, pmf_jpeg_dec_get_type},
    {"smokeenc", PMF_RANK_PRIMARY, pmf::jpeg::smokeenc_get_type},
    {"smokedec", PMF_RANK_PRIMARY, pmf::jpeg::smokedec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_jpegenc_debug, "jpegenc", 0, "JPEG encoding element");
  PMF_DEBUG_CATEGORY_INIT(pmf_jpegdec_debug, "jpegdec", 0, "JPEG decoder");
  // The outcome of the registration is also the outcome of the init function.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "jpeg", "JPeg plugin library", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
