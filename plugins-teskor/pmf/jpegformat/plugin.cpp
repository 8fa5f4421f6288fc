// The jpegformat module: the JPEG parser and the JFIF muxer.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/jpegformat/pmfjifmux.h"
#include "plugins-teskor/pmf/jpegformat/pmfjpegparse.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"jpegparse", PMF_RANK_NONE, pmf_jpeg_parse_get_type},
    {"jifmux", PMF_RANK_SECONDARY, pmf_jif_mux_get_type},
};

// "jifmux" is registered only when "jpegparse" was; the module loads when both were.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "jpegformat", "JPEG interchange format plugin", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
